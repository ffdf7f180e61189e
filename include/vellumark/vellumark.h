/* vellumark.h: the C interface of the Vellumark image control.

   A host creates a control with the size of its window area, drives it
   through the automation members (LoadImage, BlurGauss, SaveAsPng, Align,
   ... ; `vellumark members` lists them all), feeds it window input and shows
   what it paints.

       vellumark_control* c = vellumark_create(640, 480, VELLUMARK_BACKEND_HEADLESS);
       vellumark_variant arg, ok;
       vellumark_error err;
       vellumark_variant_set_string(&arg, "photo.jpg");
       vellumark_call(c, "LoadImage", &arg, 1, NULL, &err);
       vellumark_variant_clear(&arg);
       ...
       vellumark_destroy(c);

   CONTRACT
   Ownership  A control belongs to its creator and lives until
              vellumark_destroy. Variants are owned by whoever holds them:
              a string or byte variant holds a copy made by
              vellumark_variant_set_string / _set_bytes or by the library
              (results, saved properties), freed by vellumark_variant_clear.
              Arguments are read, never kept or freed. Every *result and
              *out the library fills must be cleared (or freed with the
              matching _free function) by the caller. An event callback's
              arguments are lent for the duration of the call.
   Errors     Functions answer an HRESULT (VELLUMARK_S_OK = 0, failures
              negative). The optional vellumark_error receives the code,
              the offending argument and a message. Members themselves fail
              silently as the control's documentation says (a failed load
              answers False, a query without an image answers 0 or ""); an
              error here means the call itself was refused: unknown name,
              wrong argument count or type, a value out of range of its type.
              No C++ exception leaves the library.
   Threading  A control is not thread-safe, and the library keeps shared
              state (the member table, font lists): make every call from
              one thread. With the GTK backend that is GTK's main thread.
              Calls are synchronous. The event callback runs inside the call
              that caused it (a mouse function, mostly); it may call members
              of the control but must not destroy it.
   Units      Sizes and coordinates are pixels of the control's client area,
              x to the right and y down from its top-left corner. Colours are
              OLE colours 0x00BBGGRR (0x80000000 | n: system colour n).
              Strings are UTF-8, NUL-terminated unless a length is given.
              Painted pixels are 32 bits, bytes blue, green, red, unused.
   Painting   Members and input only mark the window for repainting; the
              paint runs in vellumark_update or vellumark_paint (or in GTK's
              main loop with the GTK backend). Members that read the window
              (GetPixelColor) see the last paint.
   Limits     A control's outer size is 1..32767 pixels a side. Argument
              arrays hold at most VELLUMARK_MAX_ARGS values. The
              VT_UNKNOWN (object) arguments of the automation interface
              (LoadImageFromDb, SaveImageToDb) take a database field made
              by vellumark_field_open_sqlite; any other object is refused.

   The version of these declarations is VELLUMARK_VERSION_*; the library's
   own is vellumark_version(). Linking: pkg-config --cflags --libs vellumark,
   or find_package(Vellumark) and Vellumark::vellumark. */
#ifndef VELLUMARK_VELLUMARK_H
#define VELLUMARK_VELLUMARK_H

#include <stddef.h>
#include <stdint.h>

#define VELLUMARK_VERSION_MAJOR 1
#define VELLUMARK_VERSION_MINOR 0
#define VELLUMARK_VERSION_PATCH 0

#if defined(__GNUC__)
#define VELLUMARK_API __attribute__((visibility("default")))
#else
#define VELLUMARK_API
#endif

#ifdef __cplusplus
#define VELLUMARK_NOEXCEPT noexcept
extern "C" {
#else
#define VELLUMARK_NOEXCEPT
#endif

/* ---- Results ---------------------------------------------------------- */

typedef int32_t vellumark_hresult;
typedef int32_t vellumark_dispid;

#define VELLUMARK_S_OK ((vellumark_hresult)0)
#define VELLUMARK_E_NOTIMPL ((vellumark_hresult)0x80004001u)
#define VELLUMARK_E_POINTER ((vellumark_hresult)0x80004003u)
#define VELLUMARK_E_FAIL ((vellumark_hresult)0x80004005u)
#define VELLUMARK_E_OUTOFMEMORY ((vellumark_hresult)0x8007000Eu)
#define VELLUMARK_E_INVALIDARG ((vellumark_hresult)0x80070057u)
#define VELLUMARK_DISP_E_MEMBERNOTFOUND ((vellumark_hresult)0x80020003u)
#define VELLUMARK_DISP_E_TYPEMISMATCH ((vellumark_hresult)0x80020005u)
#define VELLUMARK_DISP_E_UNKNOWNNAME ((vellumark_hresult)0x80020006u)
#define VELLUMARK_DISP_E_BADVARTYPE ((vellumark_hresult)0x80020008u)
#define VELLUMARK_DISP_E_EXCEPTION ((vellumark_hresult)0x80020009u)
#define VELLUMARK_DISP_E_OVERFLOW ((vellumark_hresult)0x8002000Au)
#define VELLUMARK_DISP_E_BADINDEX ((vellumark_hresult)0x8002000Bu)
#define VELLUMARK_DISP_E_BADPARAMCOUNT ((vellumark_hresult)0x8002000Eu)

#define VELLUMARK_DISPID_UNKNOWN ((vellumark_dispid)-1)
#define VELLUMARK_MAX_ARGS 64
#define VELLUMARK_MAX_SIZE 32767

/* What went wrong in a refused call. */
typedef struct vellumark_error {
  vellumark_hresult code;
  int32_t arg_index; /* 0-based offending argument, -1 when none */
  char message[256]; /* "Type mismatch in argument Horizontal", NUL-terminated */
} vellumark_error;

/* Short text of an HRESULT ("Type mismatch"); never NULL, static storage. */
VELLUMARK_API const char* vellumark_hresult_text(vellumark_hresult hr) VELLUMARK_NOEXCEPT;

/* "1.0.0", static storage; the parts go to any non-NULL pointer. */
VELLUMARK_API const char* vellumark_version(int* major, int* minor, int* patch) VELLUMARK_NOEXCEPT;

/* ---- Variants ---------------------------------------------------------- */

typedef enum vellumark_vartype {
  VELLUMARK_VT_EMPTY = 0,
  VELLUMARK_VT_I2 = 2,    /* short */
  VELLUMARK_VT_I4 = 3,    /* long, OLE colours */
  VELLUMARK_VT_R8 = 5,    /* double */
  VELLUMARK_VT_BSTR = 8,  /* string */
  VELLUMARK_VT_BOOL = 11, /* boolean */
  VELLUMARK_VT_UNKNOWN = 13,
  VELLUMARK_VT_BYTES = 0x2011 /* array of bytes */
} vellumark_vartype;

typedef struct vellumark_variant {
  uint16_t type; /* a vellumark_vartype */
  union {
    int16_t i2;
    int32_t i4;
    double r8;
    int32_t boolean; /* 1 true, 0 false (any nonzero reads as true) */
    struct {
      char* data; /* NUL-terminated as well */
      size_t size;
    } str;
    struct {
      uint8_t* data;
      size_t size;
    } bytes;
    void* object; /* VT_UNKNOWN: a vellumark_field*, lent (never freed by the variant) */
  } value;
} vellumark_variant;

static inline vellumark_variant vellumark_variant_empty(void) {
  vellumark_variant v;
  v.type = VELLUMARK_VT_EMPTY;
  v.value.bytes.data = NULL;
  v.value.bytes.size = 0;
  return v;
}
static inline vellumark_variant vellumark_variant_short(int16_t x) {
  vellumark_variant v = vellumark_variant_empty();
  v.type = VELLUMARK_VT_I2;
  v.value.i2 = x;
  return v;
}
static inline vellumark_variant vellumark_variant_long(int32_t x) {
  vellumark_variant v = vellumark_variant_empty();
  v.type = VELLUMARK_VT_I4;
  v.value.i4 = x;
  return v;
}
static inline vellumark_variant vellumark_variant_double(double x) {
  vellumark_variant v = vellumark_variant_empty();
  v.type = VELLUMARK_VT_R8;
  v.value.r8 = x;
  return v;
}
static inline vellumark_variant vellumark_variant_bool(int x) {
  vellumark_variant v = vellumark_variant_empty();
  v.type = VELLUMARK_VT_BOOL;
  v.value.boolean = x != 0;
  return v;
}

/* Makes *v a string variant holding a copy of `text` (`size` bytes, or up
   to its NUL when size is (size_t)-1). *v is overwritten, not cleared. */
VELLUMARK_API vellumark_hresult vellumark_variant_set_string(vellumark_variant* v, const char* text,
                                                             size_t size) VELLUMARK_NOEXCEPT;
/* Makes *v a byte-array variant holding a copy of `size` bytes. */
VELLUMARK_API vellumark_hresult vellumark_variant_set_bytes(vellumark_variant* v, const uint8_t* data,
                                                            size_t size) VELLUMARK_NOEXCEPT;
/* Frees what *v holds and makes it empty. NULL is ignored. */
VELLUMARK_API void vellumark_variant_clear(vellumark_variant* v) VELLUMARK_NOEXCEPT;
/* *out = `in` converted to `type` with the automation rules (strings parsed,
   doubles rounded half to even, True is -1); DISP_E_TYPEMISMATCH or
   DISP_E_OVERFLOW when it does not convert. *out is overwritten. */
VELLUMARK_API vellumark_hresult vellumark_variant_convert(const vellumark_variant* in, vellumark_vartype type,
                                                          vellumark_variant* out) VELLUMARK_NOEXCEPT;

/* ---- Controls ---------------------------------------------------------- */

typedef struct vellumark_control vellumark_control;

typedef enum vellumark_backend {
  VELLUMARK_BACKEND_HEADLESS = 0, /* paints into memory only */
  VELLUMARK_BACKEND_GTK = 1       /* a GTK 3 window; headless where no display opens */
} vellumark_backend;

/* A control with its persisted properties at their defaults and a window of
   `width` x `height` pixels (scroll bars included). NULL when the size is
   out of range or memory runs out. */
VELLUMARK_API vellumark_control* vellumark_create(int width, int height, vellumark_backend backend) VELLUMARK_NOEXCEPT;
/* Releases the control, its window and every image it holds. NULL is ignored. */
VELLUMARK_API void vellumark_destroy(vellumark_control* control) VELLUMARK_NOEXCEPT;

/* ---- Members ----------------------------------------------------------- */

/* Invocation kinds, combinable as in automation. */
#define VELLUMARK_INVOKE_METHOD 1u
#define VELLUMARK_INVOKE_PROPERTYGET 2u
#define VELLUMARK_INVOKE_PROPERTYPUT 4u

/* The DISPID of a member (case-insensitive name), VELLUMARK_DISPID_UNKNOWN
   when there is none. */
VELLUMARK_API vellumark_dispid vellumark_dispid_of(const char* name) VELLUMARK_NOEXCEPT;
/* The member's declared name, static storage; NULL when there is none. */
VELLUMARK_API const char* vellumark_member_name(vellumark_dispid id) VELLUMARK_NOEXCEPT;

/* What a member is, for hosts that build their own bindings. Strings are
   static storage. */
typedef struct vellumark_member_info {
  vellumark_dispid id;
  const char* name;
  int is_property;          /* 1 property, 0 method */
  vellumark_vartype result; /* type of the answer or property; EMPTY when none */
  size_t param_count;
  const char* help;        /* one sentence on what it does */
  const char* result_help; /* the answer, or the property's unit, range, default */
} vellumark_member_info;
typedef struct vellumark_param_info {
  const char* name;
  vellumark_vartype type;
  const char* help; /* unit, range, default */
} vellumark_param_info;

/* Number of members; vellumark_member_at(0 .. count - 1) lists them in the
   order of `vellumark members` (DISP_E_BADINDEX past the end). */
VELLUMARK_API size_t vellumark_member_count(void) VELLUMARK_NOEXCEPT;
VELLUMARK_API vellumark_hresult vellumark_member_at(size_t index, vellumark_member_info* info) VELLUMARK_NOEXCEPT;
VELLUMARK_API vellumark_hresult vellumark_member_info_of(vellumark_dispid id,
                                                         vellumark_member_info* info) VELLUMARK_NOEXCEPT;
/* Argument `index` (0-based) of member `id`. */
VELLUMARK_API vellumark_hresult vellumark_member_param(vellumark_dispid id, size_t index,
                                                       vellumark_param_info* info) VELLUMARK_NOEXCEPT;

/* Invokes member `id` with `argc` arguments in declared order; they are
   converted to the declared types. A method is invoked with
   VELLUMARK_INVOKE_METHOD (or _PROPERTYGET), a property read with
   _PROPERTYGET and no argument, written with _PROPERTYPUT and one.
   `result` (may be NULL) is overwritten with the answer, empty for members
   that answer nothing and on failure. `error` may be NULL. */
VELLUMARK_API vellumark_hresult vellumark_invoke(vellumark_control* control, vellumark_dispid id, unsigned flags,
                                                 const vellumark_variant* args, size_t argc, vellumark_variant* result,
                                                 vellumark_error* error) VELLUMARK_NOEXCEPT;
/* The same by member name. */
VELLUMARK_API vellumark_hresult vellumark_invoke_name(vellumark_control* control, const char* name, unsigned flags,
                                                      const vellumark_variant* args, size_t argc,
                                                      vellumark_variant* result,
                                                      vellumark_error* error) VELLUMARK_NOEXCEPT;
/* Calls a method or reads a property by name (METHOD | PROPERTYGET). */
VELLUMARK_API vellumark_hresult vellumark_call(vellumark_control* control, const char* name,
                                               const vellumark_variant* args, size_t argc, vellumark_variant* result,
                                               vellumark_error* error) VELLUMARK_NOEXCEPT;
/* Writes a property by name. */
VELLUMARK_API vellumark_hresult vellumark_put(vellumark_control* control, const char* name,
                                              const vellumark_variant* value,
                                              vellumark_error* error) VELLUMARK_NOEXCEPT;

/* ---- Events ------------------------------------------------------------ */

#define VELLUMARK_EVENT_CLICK ((vellumark_dispid)-600)
#define VELLUMARK_EVENT_DBLCLICK ((vellumark_dispid)-601)
#define VELLUMARK_EVENT_MOUSEDOWN ((vellumark_dispid)-605) /* Button, Shift, X, Y */
#define VELLUMARK_EVENT_MOUSEMOVE ((vellumark_dispid)-606) /* Button, Shift, X, Y */
#define VELLUMARK_EVENT_MOUSEUP ((vellumark_dispid)-607)   /* Button, Shift, X, Y */

/* Receives the control's events: `name` is "MouseDown", "Click", ...; the
   mouse events carry Button (short: 1 left, 2 right, 4 middle), Shift
   (short: 1 Shift, 2 Ctrl) and X, Y (long, client pixels). */
typedef void (*vellumark_event_fn)(void* user, vellumark_dispid id, const char* name, const vellumark_variant* args,
                                   size_t argc);
/* Sets (or, with NULL, removes) the event callback. */
VELLUMARK_API vellumark_hresult vellumark_set_event_handler(vellumark_control* control, vellumark_event_fn fn,
                                                            void* user) VELLUMARK_NOEXCEPT;

/* ---- Notices of dialogs ----------------------------------------------- */

/* Receives what a dialog of the control shows where its window has no
   screen (the headless backend): the About box (AboutBox), the property page
   (vellumark_show_property_page) and the print dialog (PrintImage without a
   default printer). `title` is the dialog's title; `texts` holds its `count`
   lines, then its buttons, as the CLI prints them in a
   `notify: TITLE: TEXT: ...` line. The strings are lent for the call. The
   call that opened the dialog goes on as if its default button had been
   pressed. With the GTK backend the dialogs show on the screen instead and
   nothing arrives here. The callback may call members of the control but
   must not destroy it. */
typedef void (*vellumark_notify_fn)(void* user, const char* title, const char* const* texts, size_t count);
/* Sets (or, with NULL, removes) the notice callback. */
VELLUMARK_API vellumark_hresult vellumark_set_notify_handler(vellumark_control* control, vellumark_notify_fn fn,
                                                             void* user) VELLUMARK_NOEXCEPT;
/* Shows the control's property page: modal with the GTK backend, a notice
   with the headless one. */
VELLUMARK_API vellumark_hresult vellumark_show_property_page(vellumark_control* control) VELLUMARK_NOEXCEPT;

/* ---- Hosting: window size, painting, input ------------------------------ */

/* New outer size (scroll bars included). With the GTK backend the window
   system is asked, and the control follows when the size is granted. */
VELLUMARK_API vellumark_hresult vellumark_resize(vellumark_control* control, int width, int height) VELLUMARK_NOEXCEPT;
/* The client area (outer size less the shown scroll bars). */
VELLUMARK_API vellumark_hresult vellumark_client_size(vellumark_control* control, int* width,
                                                      int* height) VELLUMARK_NOEXCEPT;
/* Delivers a pending paint now; with the GTK backend the widget shows it. */
VELLUMARK_API vellumark_hresult vellumark_update(vellumark_control* control) VELLUMARK_NOEXCEPT;
/* Delivers a pending paint and copies the client area into `pixels`
   (`height` rows of `stride` bytes, 32-bit pixels as in Units). The part
   inside both rectangles is copied; the rest of the buffer is untouched. */
VELLUMARK_API vellumark_hresult vellumark_paint(vellumark_control* control, uint8_t* pixels, int width, int height,
                                                int stride) VELLUMARK_NOEXCEPT;
/* The GtkWidget* of the control's top-level GtkWindow with the GTK backend
   (NULL otherwise). Its child is a vertical GtkBox whose first child is the
   control; hosts may pack their own widgets below it. */
VELLUMARK_API void* vellumark_gtk_window(vellumark_control* control) VELLUMARK_NOEXCEPT;
/* The GtkWidget* of the vertical box holding the control's widgets (its
   first child), NULL without the GTK backend. */
VELLUMARK_API void* vellumark_gtk_box(vellumark_control* control) VELLUMARK_NOEXCEPT;
/* Moves the control's widgets (the box above) into `gtk_container`, a
   GtkContainer* of the host's own window; the control's top-level then stays
   hidden. E_INVALIDARG without the GTK backend or for anything but a
   GtkContainer. */
VELLUMARK_API vellumark_hresult vellumark_gtk_place_in(vellumark_control* control,
                                                       void* gtk_container) VELLUMARK_NOEXCEPT;

typedef enum vellumark_mouse_message {
  VELLUMARK_MOUSE_MOVE = 0,
  VELLUMARK_MOUSE_LBUTTON_DOWN,
  VELLUMARK_MOUSE_LBUTTON_UP,
  VELLUMARK_MOUSE_RBUTTON_DOWN,
  VELLUMARK_MOUSE_RBUTTON_UP,
  VELLUMARK_MOUSE_MBUTTON_DOWN,
  VELLUMARK_MOUSE_MBUTTON_UP,
  VELLUMARK_MOUSE_LBUTTON_DBLCLK
} vellumark_mouse_message;

/* Key and button state of an input message, combinable. */
#define VELLUMARK_KEY_LBUTTON 0x0001u
#define VELLUMARK_KEY_RBUTTON 0x0002u
#define VELLUMARK_KEY_SHIFT 0x0004u
#define VELLUMARK_KEY_CONTROL 0x0008u
#define VELLUMARK_KEY_MBUTTON 0x0010u

/* A mouse message at client point (x, y); `keys` is the state after it
   (a button going down is in it, one coming up is not). A disabled control
   drops its input. */
VELLUMARK_API vellumark_hresult vellumark_mouse(vellumark_control* control, vellumark_mouse_message message, int x,
                                                int y, unsigned keys) VELLUMARK_NOEXCEPT;
/* A wheel turn: `delta` in 1/120 notches, positive away from the user. */
VELLUMARK_API vellumark_hresult vellumark_wheel(vellumark_control* control, int delta, unsigned keys, int x,
                                                int y) VELLUMARK_NOEXCEPT;

typedef enum vellumark_scroll_bar_id { VELLUMARK_SCROLL_HORZ = 0, VELLUMARK_SCROLL_VERT = 1 } vellumark_scroll_bar_id;
/* Scroll-bar requests (line and page steps, thumb moves, ends). */
typedef enum vellumark_scroll_code {
  VELLUMARK_SCROLL_LINE_BACK = 0, /* up or left */
  VELLUMARK_SCROLL_LINE_FORWARD = 1,
  VELLUMARK_SCROLL_PAGE_BACK = 2,
  VELLUMARK_SCROLL_PAGE_FORWARD = 3,
  VELLUMARK_SCROLL_THUMB_POSITION = 4,
  VELLUMARK_SCROLL_THUMB_TRACK = 5,
  VELLUMARK_SCROLL_TO_START = 6,
  VELLUMARK_SCROLL_TO_END = 7,
  VELLUMARK_SCROLL_END = 8
} vellumark_scroll_code;

/* A scroll-bar request; `pos` matters for the thumb codes. */
VELLUMARK_API vellumark_hresult vellumark_scroll(vellumark_control* control, vellumark_scroll_bar_id bar,
                                                 vellumark_scroll_code code, int pos) VELLUMARK_NOEXCEPT;

/* A scroll bar as the control set it, for hosts that draw their own. */
typedef struct vellumark_scroll_info {
  int visible;
  int min, max, page, pos;
} vellumark_scroll_info;
VELLUMARK_API vellumark_hresult vellumark_scroll_bar(vellumark_control* control, vellumark_scroll_bar_id bar,
                                                     vellumark_scroll_info* info) VELLUMARK_NOEXCEPT;

typedef enum vellumark_cursor {
  VELLUMARK_CURSOR_ARROW = 0,
  VELLUMARK_CURSOR_HAND,
  VELLUMARK_CURSOR_SIZEALL
} vellumark_cursor;
/* The cursor the control wants over its client area. */
VELLUMARK_API vellumark_cursor vellumark_get_cursor(vellumark_control* control) VELLUMARK_NOEXCEPT;

/* ---- Persistence ------------------------------------------------------- */

/* One persisted property of a property bag. */
typedef struct vellumark_property {
  char* name;
  vellumark_variant value;
} vellumark_property;

/* Saves every persisted property into a new array (*count entries, by
   name in byte order); free it with vellumark_properties_free. */
VELLUMARK_API vellumark_hresult vellumark_save_properties(vellumark_control* control, vellumark_property** properties,
                                                          size_t* count) VELLUMARK_NOEXCEPT;
/* Loads persisted properties by name: missing or unconvertible values take
   their defaults, unknown names are ignored; no change action runs. */
VELLUMARK_API vellumark_hresult vellumark_load_properties(vellumark_control* control,
                                                          const vellumark_property* properties,
                                                          size_t count) VELLUMARK_NOEXCEPT;
VELLUMARK_API void vellumark_properties_free(vellumark_property* properties, size_t count) VELLUMARK_NOEXCEPT;

/* The same as one binary stream (values in persistence order); free the
   bytes with vellumark_bytes_free. A short or damaged stream loads the
   remaining values as their defaults. */
VELLUMARK_API vellumark_hresult vellumark_save_stream(vellumark_control* control, uint8_t** data,
                                                      size_t* size) VELLUMARK_NOEXCEPT;
VELLUMARK_API vellumark_hresult vellumark_load_stream(vellumark_control* control, const uint8_t* data,
                                                      size_t size) VELLUMARK_NOEXCEPT;
VELLUMARK_API void vellumark_bytes_free(uint8_t* data) VELLUMARK_NOEXCEPT;

/* ---- Database fields ---------------------------------------------------- */

/* The binary field of a database record that LoadImageFromDb reads and
   SaveImageToDb appends to: here one cell of a SQLite file. */
typedef struct vellumark_field vellumark_field;

/* Opens `column` of the row `rowid` of `table` in the existing SQLite file
   `path`. The names are quoted as identifiers, never read as SQL. NULL, with
   the reason in `error` (may be NULL), when the file, the table, the column
   or the row is missing. */
VELLUMARK_API vellumark_field* vellumark_field_open_sqlite(const char* path, const char* table, const char* column,
                                                           int64_t rowid, vellumark_error* error) VELLUMARK_NOEXCEPT;
/* Writes what was appended to the cell now, in one transaction (the cell
   keeps its value when that fails: E_FAIL). */
VELLUMARK_API vellumark_hresult vellumark_field_commit(vellumark_field* field) VELLUMARK_NOEXCEPT;
/* Commits and releases the field. NULL is ignored. */
VELLUMARK_API void vellumark_field_close(vellumark_field* field) VELLUMARK_NOEXCEPT;

/* A VT_UNKNOWN argument lending `field` for a call. */
static inline vellumark_variant vellumark_variant_field(vellumark_field* field) {
  vellumark_variant v = vellumark_variant_empty();
  v.type = VELLUMARK_VT_UNKNOWN;
  v.value.object = field;
  return v;
}

/* ---- Declared types and enumerations -------------------------------------- */

/* The declared type of member `id`'s argument `index`, or with index -1 of
   its result or property: "short", "long", "double", "bool", "string",
   "OLE_COLOR", "IUnknown", "void", or an enumeration's name ("ImageAlign").
   Static storage; NULL when there is no such member or argument. */
VELLUMARK_API const char* vellumark_member_type_name(vellumark_dispid id, int index) VELLUMARK_NOEXCEPT;

/* An enumeration of the type library (TiffCompression, Appearance,
   ImageAlign, BackStyle): value v is named vellumark_enum_value_name(i, v)
   for v in 0 .. value_count - 1. Strings are static storage. */
typedef struct vellumark_enum_info {
  const char* name;
  const char* guid; /* "{...}" */
  size_t value_count;
} vellumark_enum_info;
VELLUMARK_API size_t vellumark_enum_count(void) VELLUMARK_NOEXCEPT;
VELLUMARK_API vellumark_hresult vellumark_enum_at(size_t index, vellumark_enum_info* info) VELLUMARK_NOEXCEPT;
/* NULL for an index or value out of range. */
VELLUMARK_API const char* vellumark_enum_value_name(size_t index, int32_t value) VELLUMARK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VELLUMARK_VELLUMARK_H */
