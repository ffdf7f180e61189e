/* vellumark_com.h: the control as a loadable component, in the shape of COM.

   The module libvellumark_module.so serves two classes, the control and its
   property page, through class factories, and registers them in a per-user
   registry store. A host finds the control by ProgID, asks the module for a
   class factory, creates the control and talks to it through IDispatch
   (names to DISPIDs, then Invoke) and a connection point for its events:

       vellumark_IDispatch* control = NULL;
       vellumark_guid clsid;
       vellumark_clsid_from_progid("Vellumark.VellumarkCtrl.1", &clsid);
       const vellumark_guid iid = VELLUMARK_GUID_IID_IDispatch;
       vellumark_com_create_instance(&clsid, &iid, (void**)&control);
       ... control->vtbl->Invoke(control, id, ...) in C, control->Invoke(id, ...) in C++ ...
       control->vtbl->Release(control);

   CONTRACT
   Binary form  An interface pointer points to a pointer to a table of
                functions whose first argument is the interface pointer
                itself, in the order declared below (IUnknown's three first).
                C declares the tables (`vtbl`); C++ declares the same
                interfaces as classes of pure virtual functions, which have
                that layout. Strings are UTF-8.
   References   Every interface pointer handed out has been AddRef'd; the
                receiver calls Release once when done. An object lives while
                references to it remain; the module answers DllCanUnloadNow
                with S_OK only when no object, no reference to a class
                factory beyond its own and no LockServer lock remains.
   Invoke       Arguments travel in vellumark_dispparams in REVERSE order
                (the last argument first), as automation passes them; a
                property is written with one argument, named
                VELLUMARK_DISPID_PROPERTYPUT or not named. Other named
                arguments are refused (DISP_E_NONAMEDARGS). Conversion, the
                refusals and their HRESULTs are those of vellumark_invoke
                (vellumark.h); the vellumark_error is the exception
                information. A VT_UNKNOWN argument carries a database field
                made by vellumark_field_open_sqlite (vellumark.h).
   Events       The control's connection point for _DVellumarkEvents (IID
                VELLUMARK_GUID_DIID_DVellumarkEvents) calls each advised
                sink's IDispatch::Invoke with the event's DISPID (Click
                -600, DblClick -601, MouseDown -605, MouseMove -606, MouseUp
                -607), DISPATCH_METHOD and the arguments of vellumark.h's
                event callback, reversed. Sinks must answer IDispatch or the
                events IID from QueryInterface.
   Threading    Apartment: every call on one thread (GTK's main thread with
                the GTK backend), as for vellumark.h.
   Registry     A text file per user (format: README, "Loadable module and
                registry"):
                vellumark_registry_set_path's file, else $VELLUMARK_REGISTRY,
                else $XDG_CONFIG_HOME/vellumark/registry, else
                ~/.config/vellumark/registry. Writes replace the file in one
                step under a lock.

   The vellumark_* functions here are in libvellumark.so; the Dll* entry
   points are in the module, found with dlopen/dlsym or created through
   vellumark_com_create_instance. */
#ifndef VELLUMARK_VELLUMARK_COM_H
#define VELLUMARK_VELLUMARK_COM_H

#include "vellumark/vellumark.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identifiers and results ------------------------------------------- */

typedef struct vellumark_guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} vellumark_guid;

/* Initialisers: `const vellumark_guid iid = VELLUMARK_GUID_IID_IDispatch;` */
#define VELLUMARK_GUID_IID_IUnknown                                                \
  {                                                                                \
    0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } \
  }
#define VELLUMARK_GUID_IID_IClassFactory                                           \
  {                                                                                \
    0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } \
  }
#define VELLUMARK_GUID_IID_IDispatch                                               \
  {                                                                                \
    0x00020400, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } \
  }
#define VELLUMARK_GUID_IID_IConnectionPointContainer                               \
  {                                                                                \
    0xB196B284, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } \
  }
#define VELLUMARK_GUID_IID_IConnectionPoint                                        \
  {                                                                                \
    0xB196B286, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } \
  }
/* The control's window for hosts (vellumark_IWindow), and the property page. */
#define VELLUMARK_GUID_IID_IWindow                                                 \
  {                                                                                \
    0x86B0ED55, 0x61F0, 0x4EDF, { 0xAA, 0x85, 0x86, 0xDD, 0x5E, 0x9B, 0x7F, 0x43 } \
  }
#define VELLUMARK_GUID_IID_IPropertyPage                                           \
  {                                                                                \
    0x5F8AB8FD, 0x2B7C, 0x4999, { 0x95, 0x2B, 0x11, 0xA2, 0x75, 0x86, 0xE1, 0x5C } \
  }
/* The type library VellumarkLib 1.0, its two interfaces, the two classes. */
#define VELLUMARK_GUID_LIBID_VellumarkLib                                          \
  {                                                                                \
    0x342AAF75, 0xAD92, 0x42B6, { 0x9F, 0x70, 0x65, 0x4E, 0x5F, 0xCF, 0xE2, 0xBC } \
  }
#define VELLUMARK_GUID_DIID_DVellumark                                             \
  {                                                                                \
    0xA1410FC6, 0xDA4A, 0x4599, { 0xB4, 0x27, 0xE0, 0x17, 0x4C, 0x76, 0x41, 0x6E } \
  }
#define VELLUMARK_GUID_DIID_DVellumarkEvents                                       \
  {                                                                                \
    0x63D08965, 0x314C, 0x4399, { 0x9C, 0x0E, 0xDD, 0x5B, 0xE2, 0x62, 0x9C, 0xA1 } \
  }
#define VELLUMARK_GUID_CLSID_Vellumark                                             \
  {                                                                                \
    0xEC2CE5AE, 0x4B8E, 0x4C2D, { 0x91, 0x85, 0x32, 0x7C, 0x73, 0x15, 0x05, 0x19 } \
  }
#define VELLUMARK_GUID_CLSID_VellumarkPropPage                                     \
  {                                                                                \
    0x6D59A2AB, 0x4DA1, 0x49A9, { 0x94, 0x56, 0xA6, 0x93, 0x3A, 0xB1, 0x34, 0xD1 } \
  }
/* Component categories: safe for scripting, safe for initialising. */
#define VELLUMARK_GUID_CATID_SafeForScripting                                      \
  {                                                                                \
    0x7DD95801, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } \
  }
#define VELLUMARK_GUID_CATID_SafeForInitializing                                   \
  {                                                                                \
    0x7DD95802, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } \
  }

#define VELLUMARK_PROGID_CONTROL "Vellumark.VellumarkCtrl.1"
#define VELLUMARK_PROGID_PROPERTY_PAGE "Vellumark.VellumarkPropPage.1"

#define VELLUMARK_S_FALSE ((vellumark_hresult)1)
#define VELLUMARK_E_NOINTERFACE ((vellumark_hresult)0x80004002u)
#define VELLUMARK_E_NOTFOUND ((vellumark_hresult)0x80070002u) /* no such key or value */
#define VELLUMARK_DISP_E_UNKNOWNINTERFACE ((vellumark_hresult)0x80020001u)
#define VELLUMARK_DISP_E_NONAMEDARGS ((vellumark_hresult)0x80020007u)
#define VELLUMARK_CLASS_E_NOAGGREGATION ((vellumark_hresult)0x80040110u)
#define VELLUMARK_CLASS_E_CLASSNOTAVAILABLE ((vellumark_hresult)0x80040111u)
#define VELLUMARK_REGDB_E_READREGDB ((vellumark_hresult)0x80040150u)
#define VELLUMARK_REGDB_E_WRITEREGDB ((vellumark_hresult)0x80040151u)
#define VELLUMARK_REGDB_E_CLASSNOTREG ((vellumark_hresult)0x80040154u)
#define VELLUMARK_CO_E_CLASSSTRING ((vellumark_hresult)0x800401F3u)
#define VELLUMARK_CO_E_DLLNOTFOUND ((vellumark_hresult)0x800401F8u)
#define VELLUMARK_CO_E_ERRORINDLL ((vellumark_hresult)0x800401F9u)
#define VELLUMARK_SELFREG_E_TYPELIB ((vellumark_hresult)0x80040200u) /* type library registration failed */
#define VELLUMARK_SELFREG_E_CLASS ((vellumark_hresult)0x80040201u)   /* class registration failed */
#define VELLUMARK_CONNECT_E_NOCONNECTION ((vellumark_hresult)0x80040200u)
#define VELLUMARK_CONNECT_E_CANNOTCONNECT ((vellumark_hresult)0x80040202u)

#define VELLUMARK_DISPID_PROPERTYPUT ((vellumark_dispid)-3)

/* "{EC2CE5AE-4B8E-4C2D-9185-327C73150519}" into `text` (39 bytes with the NUL). */
VELLUMARK_API void vellumark_guid_to_string(const vellumark_guid* guid, char text[39]) VELLUMARK_NOEXCEPT;
/* Reads a GUID written with or without braces, in any case; CO_E_CLASSSTRING
   for anything else. */
VELLUMARK_API vellumark_hresult vellumark_guid_from_string(const char* text, vellumark_guid* guid) VELLUMARK_NOEXCEPT;

/* ---- Interfaces ---------------------------------------------------------- */

typedef struct vellumark_dispparams {
  vellumark_variant* args;     /* arg_count values, the LAST argument first */
  vellumark_dispid* named_ids; /* named_count DISPIDs naming the first named_count args */
  uint32_t arg_count;
  uint32_t named_count;
} vellumark_dispparams;

/* What the property page shows; strings are static storage. */
typedef struct vellumark_page_info {
  const char* title; /* "General" */
  const char* text;  /* the page's one line */
  int width, height; /* in dialog units */
} vellumark_page_info;

#if defined(__cplusplus) && !defined(VELLUMARK_COM_C_INTERFACES)

struct vellumark_IUnknown {
  virtual vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};
struct vellumark_IClassFactory : vellumark_IUnknown {
  /* `outer` must be NULL (no aggregation). */
  virtual vellumark_hresult CreateInstance(vellumark_IUnknown* outer, const vellumark_guid* iid, void** object) = 0;
  virtual vellumark_hresult LockServer(int32_t lock) = 0;
};
struct vellumark_IDispatch : vellumark_IUnknown {
  /* 0: the type information is read through vellumark_member_* instead. */
  virtual vellumark_hresult GetTypeInfoCount(uint32_t* count) = 0;
  virtual vellumark_hresult GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
  /* names[0] is a member name (any case); further names (argument names)
     are not resolved and answer DISPID_UNKNOWN with DISP_E_UNKNOWNNAME. */
  virtual vellumark_hresult GetIDsOfNames(const vellumark_guid* iid, const char** names, uint32_t count,
                                          uint32_t locale, vellumark_dispid* ids) = 0;
  virtual vellumark_hresult Invoke(vellumark_dispid id, const vellumark_guid* iid, uint32_t locale, uint16_t flags,
                                   vellumark_dispparams* params, vellumark_variant* result, vellumark_error* exception,
                                   uint32_t* arg_error) = 0;
};
struct vellumark_IConnectionPoint;
struct vellumark_IConnectionPointContainer : vellumark_IUnknown {
  virtual vellumark_hresult EnumConnectionPoints(void** enumerator) = 0; /* E_NOTIMPL */
  virtual vellumark_hresult FindConnectionPoint(const vellumark_guid* iid, vellumark_IConnectionPoint** point) = 0;
};
struct vellumark_IConnectionPoint : vellumark_IUnknown {
  virtual vellumark_hresult GetConnectionInterface(vellumark_guid* iid) = 0;
  virtual vellumark_hresult GetConnectionPointContainer(vellumark_IConnectionPointContainer** container) = 0;
  virtual vellumark_hresult Advise(vellumark_IUnknown* sink, uint32_t* cookie) = 0;
  virtual vellumark_hresult Unadvise(uint32_t cookie) = 0;
  virtual vellumark_hresult EnumConnections(void** enumerator) = 0; /* E_NOTIMPL */
};
/* The control's window as vellumark.h's host functions drive it. */
struct vellumark_IWindow : vellumark_IUnknown {
  virtual vellumark_hresult Resize(int width, int height) = 0;
  virtual vellumark_hresult ClientSize(int* width, int* height) = 0;
  virtual vellumark_hresult Update() = 0;
  virtual vellumark_hresult Paint(uint8_t* pixels, int width, int height, int stride) = 0;
  virtual vellumark_hresult Mouse(int message, int x, int y, unsigned keys) = 0; /* a vellumark_mouse_message */
  virtual vellumark_hresult Wheel(int delta, unsigned keys, int x, int y) = 0;
};
struct vellumark_IPropertyPage : vellumark_IUnknown {
  virtual vellumark_hresult GetPageInfo(vellumark_page_info* info) = 0;
};

#else /* C */

#define VELLUMARK_IUNKNOWN_METHODS(T)                                                      \
  vellumark_hresult (*QueryInterface)(T * self, const vellumark_guid* iid, void** object); \
  uint32_t (*AddRef)(T * self);                                                            \
  uint32_t (*Release)(T * self);

typedef struct vellumark_IUnknown {
  const struct vellumark_IUnknownVtbl* vtbl;
} vellumark_IUnknown;
struct vellumark_IUnknownVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IUnknown)
};

typedef struct vellumark_IClassFactory {
  const struct vellumark_IClassFactoryVtbl* vtbl;
} vellumark_IClassFactory;
struct vellumark_IClassFactoryVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IClassFactory)
  vellumark_hresult (*CreateInstance)(vellumark_IClassFactory* self, vellumark_IUnknown* outer,
                                      const vellumark_guid* iid, void** object);
  vellumark_hresult (*LockServer)(vellumark_IClassFactory* self, int32_t lock);
};

typedef struct vellumark_IDispatch {
  const struct vellumark_IDispatchVtbl* vtbl;
} vellumark_IDispatch;
struct vellumark_IDispatchVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IDispatch)
  vellumark_hresult (*GetTypeInfoCount)(vellumark_IDispatch* self, uint32_t* count);
  vellumark_hresult (*GetTypeInfo)(vellumark_IDispatch* self, uint32_t index, uint32_t locale, void** info);
  vellumark_hresult (*GetIDsOfNames)(vellumark_IDispatch* self, const vellumark_guid* iid, const char** names,
                                     uint32_t count, uint32_t locale, vellumark_dispid* ids);
  vellumark_hresult (*Invoke)(vellumark_IDispatch* self, vellumark_dispid id, const vellumark_guid* iid,
                              uint32_t locale, uint16_t flags, vellumark_dispparams* params, vellumark_variant* result,
                              vellumark_error* exception, uint32_t* arg_error);
};

typedef struct vellumark_IConnectionPoint vellumark_IConnectionPoint;
typedef struct vellumark_IConnectionPointContainer {
  const struct vellumark_IConnectionPointContainerVtbl* vtbl;
} vellumark_IConnectionPointContainer;
struct vellumark_IConnectionPointContainerVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IConnectionPointContainer)
  vellumark_hresult (*EnumConnectionPoints)(vellumark_IConnectionPointContainer* self, void** enumerator);
  vellumark_hresult (*FindConnectionPoint)(vellumark_IConnectionPointContainer* self, const vellumark_guid* iid,
                                           vellumark_IConnectionPoint** point);
};

struct vellumark_IConnectionPoint {
  const struct vellumark_IConnectionPointVtbl* vtbl;
};
struct vellumark_IConnectionPointVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IConnectionPoint)
  vellumark_hresult (*GetConnectionInterface)(vellumark_IConnectionPoint* self, vellumark_guid* iid);
  vellumark_hresult (*GetConnectionPointContainer)(vellumark_IConnectionPoint* self,
                                                   vellumark_IConnectionPointContainer** container);
  vellumark_hresult (*Advise)(vellumark_IConnectionPoint* self, vellumark_IUnknown* sink, uint32_t* cookie);
  vellumark_hresult (*Unadvise)(vellumark_IConnectionPoint* self, uint32_t cookie);
  vellumark_hresult (*EnumConnections)(vellumark_IConnectionPoint* self, void** enumerator);
};

typedef struct vellumark_IWindow {
  const struct vellumark_IWindowVtbl* vtbl;
} vellumark_IWindow;
struct vellumark_IWindowVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IWindow)
  vellumark_hresult (*Resize)(vellumark_IWindow* self, int width, int height);
  vellumark_hresult (*ClientSize)(vellumark_IWindow* self, int* width, int* height);
  vellumark_hresult (*Update)(vellumark_IWindow* self);
  vellumark_hresult (*Paint)(vellumark_IWindow* self, uint8_t* pixels, int width, int height, int stride);
  vellumark_hresult (*Mouse)(vellumark_IWindow* self, int message, int x, int y, unsigned keys);
  vellumark_hresult (*Wheel)(vellumark_IWindow* self, int delta, unsigned keys, int x, int y);
};

typedef struct vellumark_IPropertyPage {
  const struct vellumark_IPropertyPageVtbl* vtbl;
} vellumark_IPropertyPage;
struct vellumark_IPropertyPageVtbl {
  VELLUMARK_IUNKNOWN_METHODS(vellumark_IPropertyPage)
  vellumark_hresult (*GetPageInfo)(vellumark_IPropertyPage* self, vellumark_page_info* info);
};

#undef VELLUMARK_IUNKNOWN_METHODS
#endif

/* ---- The module's entry points ------------------------------------------ */

/* Writes the type library, both classes, their ProgIDs and the two
   component categories into the registry store: S_OK, SELFREG_E_TYPELIB,
   SELFREG_E_CLASS, or REGDB_E_WRITEREGDB for the categories. */
typedef vellumark_hresult (*vellumark_dll_register_server_fn)(void);
/* Removes what registration wrote, except the categories themselves. */
typedef vellumark_hresult (*vellumark_dll_unregister_server_fn)(void);
/* A class factory (IClassFactory or IUnknown) of the control or the page;
   CLASS_E_CLASSNOTAVAILABLE for another class. */
typedef vellumark_hresult (*vellumark_dll_get_class_object_fn)(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                               void** object);
/* S_OK when the module may be unloaded, S_FALSE while anything of it lives. */
typedef vellumark_hresult (*vellumark_dll_can_unload_now_fn)(void);

/* ---- Registry store and creation ----------------------------------------- */

/* Makes `path` this process's registry store; NULL or "" goes back to the
   environment's choice (see Registry above). */
VELLUMARK_API vellumark_hresult vellumark_registry_set_path(const char* path) VELLUMARK_NOEXCEPT;
/* The store in use into `buffer` (NUL-terminated); *needed (may be NULL)
   receives its size with the NUL. E_INVALIDARG when it does not fit. */
VELLUMARK_API vellumark_hresult vellumark_registry_path(char* buffer, size_t size, size_t* needed) VELLUMARK_NOEXCEPT;

/* One change of vellumark_registry_apply. */
typedef enum vellumark_registry_op {
  VELLUMARK_REGISTRY_CREATE_KEY = 0, /* key */
  VELLUMARK_REGISTRY_SET_STRING,     /* key, name ("" for the default value), text */
  VELLUMARK_REGISTRY_SET_DWORD,      /* key, name, number */
  VELLUMARK_REGISTRY_DELETE_VALUE,   /* key, name */
  VELLUMARK_REGISTRY_DELETE_TREE     /* key and everything below it */
} vellumark_registry_op;
typedef struct vellumark_registry_change {
  vellumark_registry_op op;
  const char* key; /* "CLSID\\{...}\\InprocServer32" */
  const char* name;
  const char* text;
  uint32_t number;
} vellumark_registry_change;

/* Applies `count` changes in one step: all of them or, on failure, none.
   E_INVALIDARG for a malformed key; REGDB_E_READREGDB when the store cannot
   be read (it is then left as it is), REGDB_E_WRITEREGDB when it cannot be
   written. Deleting what is not there is no failure. */
VELLUMARK_API vellumark_hresult vellumark_registry_apply(const vellumark_registry_change* changes,
                                                         size_t count) VELLUMARK_NOEXCEPT;
/* Reads one value into *value (a VT_BSTR or VT_I4 variant to clear):
   E_NOTFOUND when the key or the value is missing. */
VELLUMARK_API vellumark_hresult vellumark_registry_query(const char* key, const char* name,
                                                         vellumark_variant* value) VELLUMARK_NOEXCEPT;
/* S_OK when `key` exists, S_FALSE when not. */
VELLUMARK_API vellumark_hresult vellumark_registry_has_key(const char* key) VELLUMARK_NOEXCEPT;

/* The class of a registered ProgID: CO_E_CLASSSTRING when it is not
   registered. */
VELLUMARK_API vellumark_hresult vellumark_clsid_from_progid(const char* progid,
                                                            vellumark_guid* clsid) VELLUMARK_NOEXCEPT;
/* The class factory of a registered class: loads the module registered
   under CLSID\{clsid}\InprocServer32 (once) and asks its DllGetClassObject.
   REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND
   when its module does not load, CO_E_ERRORINDLL when it lacks the entry. */
VELLUMARK_API vellumark_hresult vellumark_com_get_class_object(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                               void** object) VELLUMARK_NOEXCEPT;
/* A new object of a registered class through its class factory. */
VELLUMARK_API vellumark_hresult vellumark_com_create_instance(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                              void** object) VELLUMARK_NOEXCEPT;
/* Unloads the modules loaded above whose DllCanUnloadNow answers S_OK. */
VELLUMARK_API void vellumark_com_free_unused_libraries(void) VELLUMARK_NOEXCEPT;

#ifdef __cplusplus
}

namespace vellumark::com {
using IUnknown = vellumark_IUnknown;
using IClassFactory = vellumark_IClassFactory;
using IDispatch = vellumark_IDispatch;
using IConnectionPointContainer = vellumark_IConnectionPointContainer;
using IConnectionPoint = vellumark_IConnectionPoint;
using IWindow = vellumark_IWindow;
using IPropertyPage = vellumark_IPropertyPage;
using GUID = vellumark_guid;
inline constexpr GUID IID_IUnknown = VELLUMARK_GUID_IID_IUnknown;
inline constexpr GUID IID_IClassFactory = VELLUMARK_GUID_IID_IClassFactory;
inline constexpr GUID IID_IDispatch = VELLUMARK_GUID_IID_IDispatch;
inline constexpr GUID IID_IConnectionPointContainer = VELLUMARK_GUID_IID_IConnectionPointContainer;
inline constexpr GUID IID_IConnectionPoint = VELLUMARK_GUID_IID_IConnectionPoint;
inline constexpr GUID IID_IWindow = VELLUMARK_GUID_IID_IWindow;
inline constexpr GUID IID_IPropertyPage = VELLUMARK_GUID_IID_IPropertyPage;
inline constexpr GUID LIBID_VellumarkLib = VELLUMARK_GUID_LIBID_VellumarkLib;
inline constexpr GUID DIID_DVellumark = VELLUMARK_GUID_DIID_DVellumark;
inline constexpr GUID DIID_DVellumarkEvents = VELLUMARK_GUID_DIID_DVellumarkEvents;
inline constexpr GUID CLSID_Vellumark = VELLUMARK_GUID_CLSID_Vellumark;
inline constexpr GUID CLSID_VellumarkPropPage = VELLUMARK_GUID_CLSID_VellumarkPropPage;
inline constexpr GUID CATID_SafeForScripting = VELLUMARK_GUID_CATID_SafeForScripting;
inline constexpr GUID CATID_SafeForInitializing = VELLUMARK_GUID_CATID_SafeForInitializing;
}  // namespace vellumark::com

constexpr bool operator==(const vellumark_guid& a, const vellumark_guid& b) {
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}
#endif

#endif /* VELLUMARK_VELLUMARK_COM_H */
