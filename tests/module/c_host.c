/* The C host of c_host.h. */
#include "module/c_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "vellumark/vellumark_com.h"

/* Drives the loadable module from plain C through its function tables and supplies the event sink
   that the control calls back. RunCHost keeps one failure number: a step runs only while it is
   zero, so the first failure is the one reported, and the releases at the end still run for
   whatever was obtained. Events raised by the simulated click arrive in SinkInvoke, which appends
   them to the same buffer that already holds the width. The sink lives on RunCHost's stack, so the
   control must have dropped it before that function returns. */
typedef struct Sink {
  /* Has to stay the first member: the callbacks receive a pointer to it and cast that back to
     Sink. */
  vellumark_IDispatch dispatch;
  int references;
  /* Borrowed from the caller of RunCHost, with `size` as its full capacity. */
  char* log;
  size_t size;
} Sink;

/* Finds the end with strlen, so the log must be terminated before the first call. Text that does
   not fit is cut off, and snprintf still writes the terminator. */
static void Append(Sink* sink, const char* text) {
  const size_t used = strlen(sink->log);
  snprintf(sink->log + used, sink->size - used, "%s", text);
}

static int SameGuid(const vellumark_guid* a, const vellumark_guid* b) { return memcmp(a, b, sizeof *a) == 0; }

/* Both accepted identifiers yield the same pointer, and handing it out counts as a new reference
   that the caller must release. */
static vellumark_hresult SinkQueryInterface(vellumark_IDispatch* self, const vellumark_guid* iid, void** object) {
  const vellumark_guid unknown = VELLUMARK_GUID_IID_IUnknown, dispatch = VELLUMARK_GUID_IID_IDispatch;
  *object = NULL;
  if (!SameGuid(iid, &unknown) && !SameGuid(iid, &dispatch)) return VELLUMARK_E_NOINTERFACE;
  *object = self;
  self->vtbl->AddRef(self);
  return VELLUMARK_S_OK;
}
static uint32_t SinkAddRef(vellumark_IDispatch* self) { return (uint32_t)++((Sink*)self)->references; }
/* Reaching zero frees nothing, because the sink is a local variable of RunCHost; the count exists
   to be checked at the end. */
static uint32_t SinkRelease(vellumark_IDispatch* self) { return (uint32_t)--((Sink*)self)->references; }
static vellumark_hresult SinkGetTypeInfoCount(vellumark_IDispatch* self, uint32_t* count) {
  (void)self;
  *count = 0;
  return VELLUMARK_S_OK;
}
static vellumark_hresult SinkGetTypeInfo(vellumark_IDispatch* self, uint32_t index, uint32_t locale, void** info) {
  (void)self, (void)index, (void)locale, (void)info;
  return VELLUMARK_E_NOTIMPL;
}
/* Events reach the sink by number through Invoke, so it resolves no names. */
static vellumark_hresult SinkGetIDsOfNames(vellumark_IDispatch* self, const vellumark_guid* iid, const char** names,
                                           uint32_t count, uint32_t locale, vellumark_dispid* ids) {
  (void)self, (void)iid, (void)names, (void)count, (void)locale, (void)ids;
  return VELLUMARK_E_NOTIMPL;
}
/* Writes one event as a separator, its number and its arguments in declared order, for example ";
   -605 1 0 3 4". */
static vellumark_hresult SinkInvoke(vellumark_IDispatch* self, vellumark_dispid id, const vellumark_guid* iid,
                                    uint32_t locale, uint16_t flags, vellumark_dispparams* params,
                                    vellumark_variant* result, vellumark_error* exception, uint32_t* arg_error) {
  char text[64];
  uint32_t i;
  (void)iid, (void)locale, (void)flags, (void)result, (void)exception, (void)arg_error;
  snprintf(text, sizeof text, "; %d", (int)id);
  Append((Sink*)self, text);
  /* Testing before decrementing keeps the unsigned index from wrapping when an event has no
     arguments. */
  for (i = params->arg_count; i-- > 0;) { /* the last argument comes first */
    const vellumark_variant* a = &params->args[i];
    /* Reads the member that matches the type: 16 bits for I2, and 32 bits for everything else. */
    snprintf(text, sizeof text, " %d", a->type == VELLUMARK_VT_I2 ? a->value.i2 : a->value.i4);
    Append((Sink*)self, text);
  }
  return VELLUMARK_S_OK;
}
static const struct vellumark_IDispatchVtbl kSinkVtbl = {
    SinkQueryInterface, SinkAddRef, SinkRelease, SinkGetTypeInfoCount, SinkGetTypeInfo, SinkGetIDsOfNames, SinkInvoke};

int RunCHost(const char* module_path, char* log, size_t size) {
  const vellumark_guid clsid = VELLUMARK_GUID_CLSID_Vellumark, factory_iid = VELLUMARK_GUID_IID_IClassFactory,
                       dispatch_iid = VELLUMARK_GUID_IID_IDispatch, null_iid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
                       container_iid = VELLUMARK_GUID_IID_IConnectionPointContainer,
                       events_iid = VELLUMARK_GUID_DIID_DVellumarkEvents, window_iid = VELLUMARK_GUID_IID_IWindow;
  /* The count starts at 1 for this function's own hold on the sink, and the last check expects
     exactly 1 again. */
  Sink sink = {{&kSinkVtbl}, 1, log, size};
  vellumark_IClassFactory* factory = NULL;
  vellumark_IDispatch* control = NULL;
  vellumark_IConnectionPointContainer* container = NULL;
  vellumark_IConnectionPoint* point = NULL;
  vellumark_IWindow* window = NULL;
  vellumark_dll_get_class_object_fn get_class_object;
  vellumark_dll_can_unload_now_fn can_unload_now;
  vellumark_variant args[4], result;
  vellumark_dispparams params = {args, NULL, 4, 0}, none = {NULL, NULL, 0, 0};
  const char* names[1] = {"newimage"};
  vellumark_dispid id = 0;
  uint32_t cookie = 0;
  int failed = 0;
  void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  /* Terminated before the first possible return, so the caller can print the log after any failure
     and Append finds an end. */
  log[0] = '\0';
  /* The only early return: with no module loaded there is nothing to release or close. */
  if (module == NULL) return 1;
  get_class_object = (vellumark_dll_get_class_object_fn)dlsym(module, "DllGetClassObject");
  can_unload_now = (vellumark_dll_can_unload_now_fn)dlsym(module, "DllCanUnloadNow");
  if (get_class_object == NULL || can_unload_now == NULL) failed = 2;
  if (!failed && get_class_object(&clsid, &factory_iid, (void**)&factory) != VELLUMARK_S_OK) failed = 3;
  if (!failed && factory->vtbl->CreateInstance(factory, NULL, &dispatch_iid, (void**)&control) != VELLUMARK_S_OK)
    failed = 4;
  /* The control holds on without its factory, so the factory can go right after creation, and also
     when creation failed. */
  if (factory != NULL) factory->vtbl->Release(factory);
  if (!failed && (control->vtbl->GetIDsOfNames(control, &null_iid, names, 1, 0, &id) != VELLUMARK_S_OK || id != 208))
    failed = 5;
  /* Arguments are stored last first, so args[3] holds the width 40 and args[2] the height 30. */
  args[0] = vellumark_variant_long(0xFF);
  args[1] = vellumark_variant_short(96);
  args[2] = vellumark_variant_short(30);
  args[3] = vellumark_variant_short(40);
  if (!failed && control->vtbl->Invoke(control, id, &null_iid, 0, VELLUMARK_INVOKE_METHOD, &params, NULL, NULL, NULL) !=
                     VELLUMARK_S_OK)
    failed = 6;
  if (!failed && control->vtbl->Invoke(control, 38, &null_iid, 0, VELLUMARK_INVOKE_METHOD, &none, &result, NULL,
                                       NULL) != VELLUMARK_S_OK)
    failed = 7;
  /* Writes from the start of the buffer, so it must come before the click, whose events are
     appended. */
  if (!failed) snprintf(log, size, "width %d", (int)result.value.i4);
  /* The chain stops at the first failure, so each pointer is used only after the call that fills
     it has succeeded. */
  if (!failed && (control->vtbl->QueryInterface(control, &container_iid, (void**)&container) != VELLUMARK_S_OK ||
                  container->vtbl->FindConnectionPoint(container, &events_iid, &point) != VELLUMARK_S_OK ||
                  point->vtbl->Advise(point, (vellumark_IUnknown*)&sink, &cookie) != VELLUMARK_S_OK))
    failed = 8;
  if (!failed && control->vtbl->QueryInterface(control, &window_iid, (void**)&window) != VELLUMARK_S_OK) failed = 9;
  if (!failed) {
    window->vtbl->Mouse(window, VELLUMARK_MOUSE_LBUTTON_DOWN, 3, 4, VELLUMARK_KEY_LBUTTON);
    window->vtbl->Mouse(window, VELLUMARK_MOUSE_LBUTTON_UP, 3, 4, 0);
  }
  /* Must come before the releases below, since it needs the connection point and ends the
     control's hold on the sink. */
  if (!failed && point->vtbl->Unadvise(point, cookie) != VELLUMARK_S_OK) failed = 10;
  if (window != NULL) window->vtbl->Release(window);
  if (point != NULL) point->vtbl->Release(point);
  if (container != NULL) container->vtbl->Release(container);
  if (control != NULL) control->vtbl->Release(control);
  /* Asked after the last release, when no object should remain, and before dlclose, because
     can_unload_now is code inside the module. A count other than 1 means a reference to the sink
     was left over or released twice. */
  if (!failed && (sink.references != 1 || can_unload_now() != VELLUMARK_S_OK)) failed = 11;
  dlclose(module);
  return failed;
}
