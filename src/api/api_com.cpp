// C interface of the component form: GUID text, the registry store, and the
// creation of registered classes through their modules.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/api_support.h"
#include "platform/registry/module_loader.h"
#include "platform/registry/registry_store.h"
#include "vellumark/vellumark_com.h"

using namespace vellumark;
using namespace vellumark::api;

namespace {

// The buffer holds the 38 characters of the braced form plus the terminator: 32 hex digits, 4
// hyphens and 2 braces.
std::string GuidText(const vellumark_guid& g) {
  char text[39];
  vellumark_guid_to_string(&g, text);
  return text;
}

HRESULT ReadStore(RegistryData& data) {
  return RegistryStore::Read(data) == RegistryStore::Result::Ok ? S_OK : VELLUMARK_REGDB_E_READREGDB;
}

// Makes one change to the data in memory and answers false for one it refuses: a null or invalid
// key, a string change without text, a line break in the name of a value being set, or an unknown
// op. A null name stands for the empty name, which is where the lookups below find a key's unnamed
// value.
bool ApplyChange(const vellumark_registry_change& c, RegistryData& data) {
  if (c.key == nullptr || !RegistryData::ValidKey(c.key)) return false;
  const char* name = c.name != nullptr ? c.name : "";
  switch (c.op) {
    case VELLUMARK_REGISTRY_CREATE_KEY:
      data.CreateKey(c.key);
      return true;
    case VELLUMARK_REGISTRY_SET_STRING:
      if (c.text == nullptr || std::strchr(name, '\n') != nullptr) return false;
      data.SetValue(c.key, name, std::string(c.text));
      return true;
    case VELLUMARK_REGISTRY_SET_DWORD:
      if (std::strchr(name, '\n') != nullptr) return false;
      data.SetValue(c.key, name, c.number);
      return true;
    case VELLUMARK_REGISTRY_DELETE_VALUE:
      data.DeleteValue(c.key, name);
      return true;
    case VELLUMARK_REGISTRY_DELETE_TREE:
      data.DeleteTree(c.key);
      return true;
  }
  return false;
}

// A module goes only when it exports DllCanUnloadNow and that answers exactly S_OK. One without
// the export has no way to say that its objects are gone, so it stays loaded.
bool CanUnload(void* module) {
  auto canUnloadNow = reinterpret_cast<vellumark_dll_can_unload_now_fn>(ModuleSymbol(module, "DllCanUnloadNow"));
  return canUnloadNow != nullptr && canUnloadNow() == S_OK;
}

}  // namespace

extern "C" {

void vellumark_guid_to_string(const vellumark_guid* g, char text[39]) noexcept {
  if (text == nullptr) return;
  if (g == nullptr) {
    text[0] = '\0';
    return;
  }
  std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g->data1),
                g->data2, g->data3, g->data4[0], g->data4[1], g->data4[2], g->data4[3], g->data4[4], g->data4[5],
                g->data4[6], g->data4[7]);
}

vellumark_hresult vellumark_guid_from_string(const char* text, vellumark_guid* guid) noexcept {
  if (text == nullptr || guid == nullptr) return E_POINTER;
  std::string s(text);
  // Braces are dropped only as a pair around 36 characters; with just one of them the length is 37
  // and the next test refuses the text.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return VELLUMARK_CO_E_CLASSSTRING;
  uint8_t bytes[16];
  size_t n = 0;
  // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair of digits never straddles a
  // hyphen. Of the 36 characters 4 are hyphens, and the other 32 fill bytes exactly.
  for (size_t i = 0; i < s.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i++] != '-') return VELLUMARK_CO_E_CLASSSTRING;
      continue;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      const char c = s[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return VELLUMARK_CO_E_CLASSSTRING;
      value = value * 16 + d;
    }
    bytes[n++] = static_cast<uint8_t>(value);
  }
  // The text gives each number's highest byte first, so the parts are put together by shifts,
  // whatever the machine's byte order: 0000010F becomes the bytes 00 00 01 0F and then 0x10F. The
  // output is written only from here on, so refused text leaves it untouched.
  guid->data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid->data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid->data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid->data4, bytes + 8, 8);
  return S_OK;
}

vellumark_hresult vellumark_registry_set_path(const char* path) noexcept {
  return api::Guarded(nullptr, [&] {
    RegistryStore::SetLocation(path != nullptr ? path : "");
    return S_OK;
  });
}

vellumark_hresult vellumark_registry_path(char* buffer, size_t size, size_t* needed) noexcept {
  return api::Guarded(nullptr, [&] {
    const std::string path = RegistryStore::Location();
    // Set before the buffer is tested, so a call with a null buffer learns the size although it
    // answers E_INVALIDARG. The size includes the terminator: a path of 10 characters needs 11.
    if (needed != nullptr) *needed = path.size() + 1;
    if (buffer == nullptr || size < path.size() + 1) return E_INVALIDARG;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
  });
}

vellumark_hresult vellumark_registry_apply(const vellumark_registry_change* changes, size_t count) noexcept {
  if (changes == nullptr && count != 0) return E_POINTER;
  return api::Guarded(nullptr, [&] {
    bool valid = true;
    // The whole batch runs inside one Update. The loop stops at the first refused change, and the
    // false it returns tells Update so, since earlier changes have already altered data by then.
    const RegistryStore::Result r = RegistryStore::Update([&](RegistryData& data) {
      for (size_t i = 0; i < count && valid; ++i) valid = ApplyChange(changes[i], data);
      return valid;
    });
    // Tested before the store's result, so a refused change is reported as a bad argument whatever
    // Update answered.
    if (!valid) return E_INVALIDARG;
    return r == RegistryStore::Result::Ok           ? S_OK
           : r == RegistryStore::Result::ReadFailed ? VELLUMARK_REGDB_E_READREGDB
                                                    : VELLUMARK_REGDB_E_WRITEREGDB;
  });
}

vellumark_hresult vellumark_registry_query(const char* key, const char* name, vellumark_variant* value) noexcept {
  if (key == nullptr || value == nullptr) return E_POINTER;
  *value = vellumark_variant_empty();
  return api::Guarded(nullptr, [&] {
    RegistryData data;
    if (const HRESULT hr = ReadStore(data); hr != S_OK) return hr;
    const std::optional<RegistryValue> v = data.Value(key, name != nullptr ? name : "");
    if (!v) return VELLUMARK_E_NOTFOUND;
    // A value that is not text is taken as a 32-bit number and returned signed with the same bits:
    // 0xFFFFFFFF comes back as -1.
    if (const auto* text = std::get_if<std::string>(&*v))
      return vellumark_variant_set_string(value, text->c_str(), text->size());
    *value = vellumark_variant_long(static_cast<int32_t>(std::get<uint32_t>(*v)));
    return S_OK;
  });
}

vellumark_hresult vellumark_registry_has_key(const char* key) noexcept {
  if (key == nullptr) return E_POINTER;
  return api::Guarded(nullptr, [&] {
    RegistryData data;
    if (const HRESULT hr = ReadStore(data); hr != S_OK) return hr;
    return data.HasKey(key) ? S_OK : VELLUMARK_S_FALSE;
  });
}

vellumark_hresult vellumark_clsid_from_progid(const char* progid, vellumark_guid* clsid) noexcept {
  if (progid == nullptr || clsid == nullptr) return E_POINTER;
  return api::Guarded(nullptr, [&] {
    RegistryData data;
    if (const HRESULT hr = ReadStore(data); hr != S_OK) return hr;
    // A backslash would make the ProgID name a nested key, so it is refused before the text
    // becomes part of a path.
    if (!RegistryData::ValidKey(progid) || std::strchr(progid, '\\') != nullptr) return VELLUMARK_CO_E_CLASSSTRING;
    const std::optional<RegistryValue> v = data.Value(std::string(progid) + "\\CLSID", "");
    const auto* text = v ? std::get_if<std::string>(&*v) : nullptr;
    // A missing value, a number and malformed text all end in the same code, and clsid keeps its
    // old content.
    if (text == nullptr || vellumark_guid_from_string(text->c_str(), clsid) != S_OK) return VELLUMARK_CO_E_CLASSSTRING;
    return S_OK;
  });
}

vellumark_hresult vellumark_com_get_class_object(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                 void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_POINTER;
  return api::Guarded(nullptr, [&] {
    RegistryData data;
    if (const HRESULT hr = ReadStore(data); hr != S_OK) return hr;
    const std::optional<RegistryValue> v = data.Value("CLSID\\" + GuidText(*clsid) + "\\InprocServer32", "");
    const auto* path = v ? std::get_if<std::string>(&*v) : nullptr;
    if (path == nullptr || path->empty()) return VELLUMARK_REGDB_E_CLASSNOTREG;
    std::string error;
    void* module = LoadModule(*path, error);
    if (module == nullptr) return VELLUMARK_CO_E_DLLNOTFOUND;
    auto getClassObject =
        reinterpret_cast<vellumark_dll_get_class_object_fn>(ModuleSymbol(module, "DllGetClassObject"));
    if (getClassObject == nullptr) return VELLUMARK_CO_E_ERRORINDLL;
    // The module's own answer is passed on as it is. Nothing here unloads the module again; that
    // is left to vellumark_com_free_unused_libraries.
    return getClassObject(clsid, iid, object);
  });
}

vellumark_hresult vellumark_com_create_instance(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  vellumark_IClassFactory* factory = nullptr;
  const vellumark_guid factoryIid = VELLUMARK_GUID_IID_IClassFactory;
  const HRESULT hr = vellumark_com_get_class_object(clsid, &factoryIid, reinterpret_cast<void**>(&factory));
  if (hr != S_OK) return hr;
  const HRESULT created = factory->CreateInstance(nullptr, iid, object);
  // The factory is released whether or not creation succeeded; the new object, if any, holds its
  // own reference.
  factory->Release();
  return created;
}

void vellumark_com_free_unused_libraries(void) noexcept {
  try {
    UnloadModulesIf(CanUnload);
  } catch (...) {
    // Nothing is unloaded then; the modules stay usable.
  }
}

}  // extern "C"
