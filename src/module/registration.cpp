// The registry entries of the module, as change lists for the store: each
// step is written in one piece.
#include "module/registration.h"

#include <string>
#include <vector>

#include "module/module_state.h"

namespace vellumark::module {

namespace {

// Miscellaneous status of the control for every aspect: recompose on
// resize, cannot link inside, activate when visible, inside-out, simple
// frame, set client site first.
constexpr unsigned kMiscStatus = 0x1 | 0x10 | 0x80 | 0x100 | 0x10000 | 0x20000;  // 0x30191
constexpr const char* kControlTypeName = "Vellumark Control";
constexpr const char* kPageTypeName = "Vellumark Property Page";

std::string Text(const vellumark_guid& g) {
  // Room for a GUID in braces, 38 characters, and the terminating null.
  char text[39];
  vellumark_guid_to_string(&g, text);
  return text;
}

// A change list whose strings it owns.
class Changes {
 public:
  // Creates a key without giving it a value, for entries whose presence alone carries the meaning.
  void Key(std::string key) { Add(VELLUMARK_REGISTRY_CREATE_KEY, std::move(key), "", ""); }
  void String(std::string key, std::string name, std::string text) {
    Add(VELLUMARK_REGISTRY_SET_STRING, std::move(key), std::move(name), std::move(text));
  }
  void DeleteTree(std::string key) { Add(VELLUMARK_REGISTRY_DELETE_TREE, std::move(key), "", ""); }

  vellumark_hresult Apply() const {
    std::vector<vellumark_registry_change> changes;
    // The records hold bare pointers into the strings of items_. They stay valid through the call
    // because Apply is const and adds nothing to the list meanwhile.
    for (const Item& i : items_) changes.push_back({i.Op, i.Key.c_str(), i.Name.c_str(), i.Text.c_str(), 0});
    return vellumark_registry_apply(changes.data(), changes.size());
  }

 private:
  struct Item {
    vellumark_registry_op Op;
    std::string Key, Name, Text;
  };
  void Add(vellumark_registry_op op, std::string key, std::string name, std::string text) {
    items_.push_back({op, std::move(key), std::move(name), std::move(text)});
  }
  std::vector<Item> items_;
};

// Registration and removal both build on these paths, so a change here moves what is written and
// what is deleted together. Entries already in a store under an old path would no longer be found
// by UnregisterServer.
const std::string kLibrary = "TypeLib\\" + Text(com::LIBID_VellumarkLib) + "\\1.0";
const std::string kInterfaces[] = {"Interface\\" + Text(com::DIID_DVellumark),
                                   "Interface\\" + Text(com::DIID_DVellumarkEvents)};
const std::string kControl = "CLSID\\" + Text(com::CLSID_Vellumark);
const std::string kPage = "CLSID\\" + Text(com::CLSID_VellumarkPropPage);

struct Category {
  vellumark_guid Id;
  const char* Description;  // at most 127 characters, locale 0x409
};
const Category kCategories[] = {
    {com::CATID_SafeForInitializing, "Controls safely initializable from persistent data!"},
    {com::CATID_SafeForScripting, "Controls safely scriptable!"},
};

Changes TypeLibraryEntries(const std::string& path) {
  Changes c;
  // Keeps what precedes the last slash: "/opt/lib/control.so" gives "/opt/lib". Without a slash
  // the search returns npos and substr keeps the whole path.
  const std::string folder = path.substr(0, path.find_last_of('/'));
  c.String(kLibrary, "", "Vellumark ActiveX Control module");
  c.String(kLibrary + "\\0\\linux64", "", path);  // locale 0: the library is read from the module's declarations
  c.String(kLibrary + "\\FLAGS", "", "2");        // a control's library
  c.String(kLibrary + "\\HELPDIR", "", folder);
  // The order must match kInterfaces, since both arrays are read with the same index.
  const char* names[] = {"_DVellumark", "_DVellumarkEvents"};
  for (int i = 0; i < 2; ++i) {
    c.String(kInterfaces[i], "", names[i]);
    c.String(kInterfaces[i] + "\\TypeLib", "", Text(com::LIBID_VellumarkLib));
    c.String(kInterfaces[i] + "\\TypeLib", "Version", "1.0");
  }
  return c;
}

// Writes the entries that both classes share and links them in both directions: the class key
// names its ProgID, and the ProgID key names the class. The key must have the form "CLSID\{...}",
// because the identifier is cut out of it.
void ClassEntries(Changes& c, const std::string& key, const char* progid, const char* typeName,
                  const std::string& path) {
  c.String(key, "", typeName);
  c.String(key + "\\InprocServer32", "", path);
  c.String(key + "\\InprocServer32", "ThreadingModel", "Apartment");
  c.String(key + "\\ProgID", "", progid);
  c.String(progid, "", typeName);
  // Drops the prefix up to and including the first backslash: in "CLSID\{...}" it stands at index
  // 5, so the text from index 6 on is the bare identifier.
  c.String(std::string(progid) + "\\CLSID", "", key.substr(key.find('\\') + 1));
}

Changes ClassRegistryEntries(const std::string& path) {
  Changes c;
  ClassEntries(c, kControl, VELLUMARK_PROGID_CONTROL, kControlTypeName, path);
  c.Key(kControl + "\\Control");
  c.String(kControl + "\\ToolboxBitmap32", "", path + ", 1");
  // The key itself says 0, while its subkey 1 carries the flags as decimal text: 0x30191 is
  // written as 197009.
  c.String(kControl + "\\MiscStatus", "", "0");
  c.String(kControl + "\\MiscStatus\\1", "", std::to_string(kMiscStatus));
  c.String(kControl + "\\TypeLib", "", Text(com::LIBID_VellumarkLib));
  c.String(kControl + "\\Version", "", "1.0");
  ClassEntries(c, kPage, VELLUMARK_PROGID_PROPERTY_PAGE, kPageTypeName, path);
  return c;
}

}  // namespace

// Applies the type library, the classes and the categories as separate change lists in that order.
// There is no rollback: what an earlier list wrote stays in the store when a later one fails, and
// the result tells which stage stopped.
vellumark_hresult RegisterServer() {
  const std::string path = ModulePath();
  // ModulePath answers with an empty string when the loader cannot name the file. Stopping here
  // means that no entry is written without a path to the module.
  if (path.empty()) return VELLUMARK_SELFREG_E_TYPELIB;
  if (TypeLibraryEntries(path).Apply() != VELLUMARK_S_OK) return VELLUMARK_SELFREG_E_TYPELIB;
  if (ClassRegistryEntries(path).Apply() != VELLUMARK_S_OK) return VELLUMARK_SELFREG_E_CLASS;
  // Each category, then the control as implementing it; the first failure is the answer.
  for (const Category& category : kCategories) {
    Changes registerCategory;
    registerCategory.String("Component Categories\\" + Text(category.Id), "409", category.Description);
    if (const vellumark_hresult hr = registerCategory.Apply(); hr != VELLUMARK_S_OK) return hr;
    Changes implement;
    implement.Key(kControl + "\\Implemented Categories\\" + Text(category.Id));
    if (const vellumark_hresult hr = implement.Apply(); hr != VELLUMARK_S_OK) return hr;
  }
  return VELLUMARK_S_OK;
}

vellumark_hresult UnregisterServer() {
  Changes library;
  library.DeleteTree(kLibrary);
  for (const std::string& i : kInterfaces) library.DeleteTree(i);
  // A failure here returns before the class keys are touched, so the classes stay registered.
  if (library.Apply() != VELLUMARK_S_OK) return VELLUMARK_SELFREG_E_TYPELIB;
  Changes classes;
  for (const std::string& key : {kControl, kPage}) classes.DeleteTree(key);
  // The ProgID keys lie outside the CLSID trees, so deleting the classes does not remove them.
  for (const char* progid : {VELLUMARK_PROGID_CONTROL, VELLUMARK_PROGID_PROPERTY_PAGE}) classes.DeleteTree(progid);
  if (classes.Apply() != VELLUMARK_S_OK) return VELLUMARK_SELFREG_E_CLASS;
  // The class leaves both categories (already gone with its key); the
  // categories stay for other controls, and failures here are ignored.
  Changes categories;
  for (const Category& category : kCategories)
    categories.DeleteTree(kControl + "\\Implemented Categories\\" + Text(category.Id));
  categories.Apply();
  return VELLUMARK_S_OK;
}

}  // namespace vellumark::module
