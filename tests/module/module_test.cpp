// The loadable module as a host meets it: registration into a private
// registry store, creation by ProgID through the class factory, calls
// through IDispatch, events through the connection point, and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "control/type_library.h"
#include "module/c_host.h"
#include "platform/registry/registry_store.h"
#include "support/scratch_dir.h"
#include "vellumark/vellumark_com.h"

namespace vellumark {
namespace {

using namespace vellumark::com;

// Meets the module as a host would, through its exported functions and interfaces, with an
// environment variable pointing the registry at a scratch file. The fixture loads the module and
// names the store anew for each test. Registration writes the classes into that store and creation
// by class or ProgID reads them back, while getClassObject hands out factories without consulting
// it. Live objects and server locks keep the module in use, so a test has to release what it took
// before canUnloadNow answers S_OK. Events travel the other way, from the control into a sink that
// records them as text.
constexpr GUID kNullIid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

std::string Text(const GUID& g) {
  // Room for 32 digits, 4 hyphens, 2 braces and the terminator: 39 characters.
  char text[39];
  vellumark_guid_to_string(&g, text);
  return text;
}

// The module loaded as a host loads it, with its entry points.
struct Module {
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call. If loading fails the
  // entry points stay null, and the fixture checks both before any test body runs.
  Module() : handle(::dlopen(VELLUMARK_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    registerServer = reinterpret_cast<vellumark_dll_register_server_fn>(::dlsym(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<vellumark_dll_unregister_server_fn>(::dlsym(handle, "DllUnregisterServer"));
    getClassObject = reinterpret_cast<vellumark_dll_get_class_object_fn>(::dlsym(handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<vellumark_dll_can_unload_now_fn>(::dlsym(handle, "DllCanUnloadNow"));
  }
  // Interface pointers from the module lead into its code, so none may be used after this.
  ~Module() {
    if (handle) ::dlclose(handle);
  }
  void* handle;
  vellumark_dll_register_server_fn registerServer = nullptr;
  vellumark_dll_unregister_server_fn unregisterServer = nullptr;
  vellumark_dll_get_class_object_fn getClassObject = nullptr;
  vellumark_dll_can_unload_now_fn canUnloadNow = nullptr;
};

// An event sink that writes down what it receives.
class RecordingSink final : public IDispatch {
 public:
  // Answers for two identifiers with the same object and counts the reference, which is how the
  // tests see whether the control still holds the sink.
  vellumark_hresult QueryInterface(const GUID* iid, void** object) override {
    if (*iid == IID_IUnknown || *iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return VELLUMARK_S_OK;
    }
    *object = nullptr;
    return VELLUMARK_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references; }
  // Does not delete at zero, because the sink is a local variable of the test.
  uint32_t Release() override { return --references; }
  // The comma expression stores the zero first and then yields the status.
  vellumark_hresult GetTypeInfoCount(uint32_t* count) override { return *count = 0, VELLUMARK_S_OK; }
  vellumark_hresult GetTypeInfo(uint32_t, uint32_t, void**) override { return VELLUMARK_E_NOTIMPL; }
  vellumark_hresult GetIDsOfNames(const GUID*, const char**, uint32_t, uint32_t, vellumark_dispid*) override {
    return VELLUMARK_E_NOTIMPL;
  }
  // Records one line per event: the number, then the arguments in declared order, such as "-605 1
  // 0 12 9". It also checks that events arrive as method calls with a null interface identifier.
  vellumark_hresult Invoke(vellumark_dispid id, const GUID* iid, uint32_t, uint16_t flags, vellumark_dispparams* p,
                           vellumark_variant*, vellumark_error*, uint32_t*) override {
    EXPECT_EQ(*iid, kNullIid);
    EXPECT_EQ(flags, VELLUMARK_INVOKE_METHOD);
    std::string line = std::to_string(id);
    // Arguments arrive last first: print them in declared order.
    for (uint32_t i = p->arg_count; i-- > 0;) {
      const vellumark_variant& a = p->args[i];
      line += " " + std::to_string(a.type == VELLUMARK_VT_I2 ? a.value.i2 : a.value.i4);
    }
    events.push_back(line);
    return VELLUMARK_S_OK;
  }
  // Begins at 1 for the test itself, so 2 means that the control holds one reference.
  uint32_t references = 1;
  std::vector<std::string> events;
};

class ModuleTest : public ::testing::Test {
 protected:
  // The module was already loaded while the fixture was constructed, before this variable is set,
  // so the tests depend on the store path being read when an entry point is called.
  void SetUp() override {
    // The module reaches the store through libvellumark.so: both copies of
    // the store code read the environment.
    ::setenv("VELLUMARK_REGISTRY", registry_.c_str(), 1);
    ASSERT_NE(module_.handle, nullptr) << ::dlerror();
    ASSERT_TRUE(module_.registerServer && module_.unregisterServer && module_.getClassObject && module_.canUnloadNow);
  }
  // The variable belongs to the whole process and would otherwise still point later tests at this
  // test's scratch path.
  void TearDown() override { ::unsetenv("VELLUMARK_REGISTRY"); }

  // Takes a snapshot of the store; a read that fails is reported, but the test goes on with
  // whatever was read.
  RegistryData Store() {
    RegistryData d;
    EXPECT_EQ(RegistryStore::Read(d), RegistryStore::Result::Ok);
    return d;
  }
  // A value that is absent or not a string becomes "<missing>", so a comparison fails with a
  // readable text and no exception.
  static std::string StringAt(const RegistryData& d, const std::string& key, const std::string& name = "") {
    const auto v = d.Value(key, name);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<missing>";
  }

  // Declared before registry_, whose initialiser uses it: members are constructed in the order of
  // declaration.
  ScratchDir dir_;
  std::string registry_ = dir_ / "registry";
  Module module_;
};

// The type library keeps its identifiers without braces and the header's text form has them, so
// the braces are added before comparing.
TEST_F(ModuleTest, HeaderGuidsAreTheTypeLibrarysOwn) {
  const TypeLibraryGuids& g = TypeLibrary::Vellumark().Guids();
  EXPECT_EQ(Text(LIBID_VellumarkLib), "{" + std::string(g.Library) + "}");
  EXPECT_EQ(Text(DIID_DVellumark), "{" + std::string(g.Dispatch) + "}");
  EXPECT_EQ(Text(DIID_DVellumarkEvents), "{" + std::string(g.Events) + "}");
  EXPECT_EQ(Text(CLSID_Vellumark), "{" + std::string(g.ControlClass) + "}");
  EXPECT_EQ(Text(CLSID_VellumarkPropPage), "{" + std::string(g.PropertyPage) + "}");
  GUID back{};
  // Parsing takes the form without braces here and a braced lower-case form next; both must give
  // the same identifier.
  ASSERT_EQ(vellumark_guid_from_string(g.ControlClass, &back), VELLUMARK_S_OK);
  EXPECT_EQ(back, CLSID_Vellumark);
  ASSERT_EQ(vellumark_guid_from_string("{ec2ce5ae-4b8e-4c2d-9185-327c73150519}", &back), VELLUMARK_S_OK);
  EXPECT_EQ(back, CLSID_Vellumark);
  // In order: empty, one digit short, a plus sign in place of a hyphen, a letter that is no
  // hexadecimal digit, and an opening brace without its closing one.
  for (const char* bad : {"", "{EC2CE5AE-4B8E-4C2D-9185-327C7315051}", "EC2CE5AE-4B8E-4C2D-9185+327C73150519",
                          "{EC2CE5AE-4B8E-4C2D-9185-327C7315051G}", "{EC2CE5AE-4B8E-4C2D-9185-327C73150519"})
    EXPECT_EQ(vellumark_guid_from_string(bad, &back), VELLUMARK_CO_E_CLASSSTRING) << bad;
}

TEST_F(ModuleTest, RegistrationWritesTheClassesAndUnregistrationRemovesExactlyThem) {
  // Someone else's entries stay untouched throughout.
  ASSERT_EQ(RegistryStore::Update([](RegistryData& d) { return d.SetValue("Other.Thing.1\\CLSID", "", "{X}"), true; }),
            RegistryStore::Result::Ok);
  ASSERT_EQ(module_.registerServer(), VELLUMARK_S_OK);
  const RegistryData once = Store();
  ASSERT_EQ(module_.registerServer(), VELLUMARK_S_OK);  // twice is fine, and the same
  const RegistryData d = Store();
  // Registering again must leave the whole store equal, not just the keys listed below.
  EXPECT_EQ(d, once);

  char resolved[PATH_MAX];
  // The module registers its resolved path, so the test has to resolve links and relative parts in
  // the same way before comparing.
  ASSERT_NE(::realpath(VELLUMARK_MODULE, resolved), nullptr);
  const std::string path = resolved;
  const std::string control = "CLSID\\" + Text(CLSID_Vellumark), page = "CLSID\\" + Text(CLSID_VellumarkPropPage);
  const std::string library = "TypeLib\\" + Text(LIBID_VellumarkLib) + "\\1.0";
  // An empty name stands for the default value of a key.
  const struct {
    std::string key, name, value;
  } expected[] = {
      {control, "", "Vellumark Control"},
      {control + "\\InprocServer32", "", path},
      {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {control + "\\ProgID", "", "Vellumark.VellumarkCtrl.1"},
      {control + "\\ToolboxBitmap32", "", path + ", 1"},
      {control + "\\MiscStatus\\1", "", "197009"},  // 0x30191
      {control + "\\TypeLib", "", Text(LIBID_VellumarkLib)},
      {control + "\\Version", "", "1.0"},
      {"Vellumark.VellumarkCtrl.1", "", "Vellumark Control"},
      {"Vellumark.VellumarkCtrl.1\\CLSID", "", Text(CLSID_Vellumark)},
      {page, "", "Vellumark Property Page"},
      {page + "\\InprocServer32", "", path},
      {page + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {"Vellumark.VellumarkPropPage.1\\CLSID", "", Text(CLSID_VellumarkPropPage)},
      {library, "", "Vellumark ActiveX Control module"},
      {library + "\\0\\linux64", "", path},
      {library + "\\FLAGS", "", "2"},
      {"Interface\\" + Text(DIID_DVellumark), "", "_DVellumark"},
      {"Interface\\" + Text(DIID_DVellumarkEvents) + "\\TypeLib", "", Text(LIBID_VellumarkLib)},
      {"Component Categories\\" + Text(CATID_SafeForInitializing), "409",
       "Controls safely initializable from persistent data!"},
      {"Component Categories\\" + Text(CATID_SafeForScripting), "409", "Controls safely scriptable!"},
  };
  for (const auto& e : expected) EXPECT_EQ(StringAt(d, e.key, e.name), e.value) << e.key << " " << e.name;
  EXPECT_TRUE(d.HasKey(control + "\\Control"));
  // Vectors compare element by element, so the order in which SubKeys lists the two categories is
  // checked as well.
  const std::vector<std::string> categories = {Text(CATID_SafeForScripting), Text(CATID_SafeForInitializing)};
  EXPECT_EQ(d.SubKeys(control + "\\Implemented Categories"), categories);

  ASSERT_EQ(module_.unregisterServer(), VELLUMARK_S_OK);
  const RegistryData after = Store();
  // The shared category key survives together with both categories, because other controls may
  // rely on it; every other key written by registration is gone.
  EXPECT_EQ(after.SubKeys(""), (std::vector<std::string>{"Component Categories", "Other.Thing.1"}));
  EXPECT_EQ(after.SubKeys("Component Categories"), categories);
  EXPECT_EQ(module_.unregisterServer(), VELLUMARK_S_OK);  // nothing left to remove is no failure
}

TEST_F(ModuleTest, AStoreThatCannotBeReadFailsRegistrationAndStaysAsItWas) {
  { std::ofstream(registry_) << "not a registry\n"; }
  // Both entry points have to read the store before changing it, and report the same code when
  // they cannot.
  EXPECT_EQ(module_.registerServer(), VELLUMARK_SELFREG_E_TYPELIB);
  EXPECT_EQ(module_.unregisterServer(), VELLUMARK_SELFREG_E_TYPELIB);
  // Reads the file directly, as RegistryStore cannot parse it, to see that neither call replaced
  // its content.
  std::ifstream in(registry_);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "not a registry");
}

TEST_F(ModuleTest, ControlByProgIdAnswersThroughIDispatchAndFiresClickInOrder) {
  GUID clsid{};
  IDispatch* control = nullptr;
  // Nothing is registered yet, so the ProgID and the class must both be unknown, and the output
  // pointer stays null.
  EXPECT_EQ(vellumark_clsid_from_progid(VELLUMARK_PROGID_CONTROL, &clsid), VELLUMARK_CO_E_CLASSSTRING);
  EXPECT_EQ(vellumark_com_create_instance(&CLSID_Vellumark, &IID_IDispatch, reinterpret_cast<void**>(&control)),
            VELLUMARK_REGDB_E_CLASSNOTREG);
  EXPECT_EQ(control, nullptr);
  ASSERT_EQ(module_.registerServer(), VELLUMARK_S_OK);
  ASSERT_EQ(vellumark_clsid_from_progid(VELLUMARK_PROGID_CONTROL, &clsid), VELLUMARK_S_OK);
  EXPECT_EQ(clsid, CLSID_Vellumark);
  ASSERT_EQ(vellumark_com_create_instance(&clsid, &IID_IDispatch, reinterpret_cast<void**>(&control)), VELLUMARK_S_OK);
  // The live control alone keeps the module from being unloaded.
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_FALSE);

  // Names in any case; argument names are not resolved.
  const char* names[] = {"newimage", "Width"};
  vellumark_dispid ids[2];
  // The call fails as a whole because one name is unknown, yet each identifier is filled in: 208
  // for the method and the unknown marker for the other.
  EXPECT_EQ(control->GetIDsOfNames(&kNullIid, names, 2, 0, ids), VELLUMARK_DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 208);
  EXPECT_EQ(ids[1], VELLUMARK_DISPID_UNKNOWN);

  // NewImage 40, 30, 96, &HFF0000 with the arguments last first.
  vellumark_variant args[] = {vellumark_variant_long(0xFF0000), vellumark_variant_short(96),
                              vellumark_variant_short(30), vellumark_variant_short(40)};
  vellumark_dispparams params = {args, nullptr, 4, 0};
  vellumark_variant result;
  vellumark_error error;
  ASSERT_EQ(control->Invoke(208, &kNullIid, 0, VELLUMARK_INVOKE_METHOD, &params, &result, &error, nullptr),
            VELLUMARK_S_OK);
  vellumark_dispparams none = {nullptr, nullptr, 0, 0};
  // Reads back the width. It was passed as a short but is answered as a 32-bit value.
  ASSERT_EQ(control->Invoke(38, &kNullIid, 0, VELLUMARK_INVOKE_METHOD, &none, &result, &error, nullptr),
            VELLUMARK_S_OK);
  EXPECT_EQ(result.type, VELLUMARK_VT_I4);
  EXPECT_EQ(result.value.i4, 40);

  // A property write names its value DISPID_PROPERTYPUT; other names are refused.
  vellumark_variant seven = vellumark_variant_long(7);
  vellumark_dispid put = VELLUMARK_DISPID_PROPERTYPUT;
  vellumark_dispparams write = {&seven, &put, 1, 1};
  EXPECT_EQ(control->Invoke(1, &kNullIid, 0, VELLUMARK_INVOKE_PROPERTYPUT, &write, nullptr, nullptr, nullptr),
            VELLUMARK_S_OK);
  ASSERT_EQ(control->Invoke(1, &kNullIid, 0, VELLUMARK_INVOKE_PROPERTYGET, &none, &result, nullptr, nullptr),
            VELLUMARK_S_OK);
  EXPECT_EQ(result.value.i4, 7);
  // One named argument again, but under the number 0 and not the property-put marker, which is
  // what gets it refused.
  vellumark_dispid named = 0;
  vellumark_dispparams byName = {&seven, &named, 1, 1};
  EXPECT_EQ(control->Invoke(1, &kNullIid, 0, VELLUMARK_INVOKE_PROPERTYPUT, &byName, nullptr, nullptr, nullptr),
            VELLUMARK_DISP_E_NONAMEDARGS);

  // A refused argument is named by its place in the reversed array.
  vellumark_variant blur[2];
  // Index 0 holds the last declared argument and index 1 the first, Horizontal. The text sits at
  // index 1, so the reported position is 1.
  blur[0] = vellumark_variant_short(3);
  ASSERT_EQ(vellumark_variant_set_string(&blur[1], "wide", static_cast<size_t>(-1)), VELLUMARK_S_OK);
  vellumark_dispparams blurParams = {blur, nullptr, 2, 0};
  // Starts at a value that is no valid position, so an untouched output cannot pass for an answer.
  uint32_t argError = 99;
  EXPECT_EQ(control->Invoke(109, &kNullIid, 0, VELLUMARK_INVOKE_METHOD, &blurParams, nullptr, &error, &argError),
            VELLUMARK_DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 1u);
  EXPECT_STREQ(error.message, "Type mismatch in argument Horizontal");
  // Only this variant holds a string that has to be released; the others are plain numbers.
  vellumark_variant_clear(&blur[1]);
  EXPECT_EQ(control->Invoke(999, &kNullIid, 0, VELLUMARK_INVOKE_METHOD, &none, nullptr, nullptr, nullptr),
            VELLUMARK_DISP_E_MEMBERNOTFOUND);

  // Events: a left click through the window reaches the advised sink as
  // MouseDown, MouseUp, Click.
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(control->QueryInterface(&IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
            VELLUMARK_S_OK);
  IConnectionPoint* point = nullptr;
  // The container offers a connection point for the control's own event interface only, not for
  // IDispatch in general.
  EXPECT_EQ(container->FindConnectionPoint(&IID_IDispatch, &point), VELLUMARK_CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(&DIID_DVellumarkEvents, &point), VELLUMARK_S_OK);
  RecordingSink sink;
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), VELLUMARK_S_OK);
  // Advising takes a reference of its own, on top of the one the test starts with.
  EXPECT_EQ(sink.references, 2u);
  IWindow* window = nullptr;
  ASSERT_EQ(control->QueryInterface(&IID_IWindow, reinterpret_cast<void**>(&window)), VELLUMARK_S_OK);
  window->Mouse(VELLUMARK_MOUSE_LBUTTON_DOWN, 12, 9, VELLUMARK_KEY_LBUTTON);
  window->Mouse(VELLUMARK_MOUSE_LBUTTON_UP, 12, 9, 0);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"-605 1 0 12 9", "-607 1 0 12 9", "-600"}));
  ASSERT_EQ(point->Unadvise(cookie), VELLUMARK_S_OK);
  // A cookie is good for one Unadvise; the second use finds no connection.
  EXPECT_EQ(point->Unadvise(cookie), VELLUMARK_CONNECT_E_NOCONNECTION);
  window->Mouse(VELLUMARK_MOUSE_LBUTTON_DOWN, 1, 1, VELLUMARK_KEY_LBUTTON);
  // Still the three events from before: a press after Unadvise must not reach the sink.
  EXPECT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.references, 1u);

  // A sink still advised when the host lets go is released with the control.
  ASSERT_EQ(point->Advise(&sink, &cookie), VELLUMARK_S_OK);
  // The three extra interfaces go first. The module stays in use after that, since the control
  // pointer still holds a reference, and only the control's own release lets it become free.
  window->Release();
  point->Release();
  container->Release();
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_FALSE);
  control->Release();
  // Back to the test's own reference, which shows that the control dropped the sink without an
  // Unadvise.
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_OK);

  ASSERT_EQ(module_.unregisterServer(), VELLUMARK_S_OK);
  // The fixture still has the module loaded, so this refusal comes from the emptied store and not
  // from a missing library.
  EXPECT_EQ(vellumark_com_create_instance(&CLSID_Vellumark, &IID_IDispatch, reinterpret_cast<void**>(&control)),
            VELLUMARK_REGDB_E_CLASSNOTREG);
  EXPECT_EQ(vellumark_clsid_from_progid(VELLUMARK_PROGID_CONTROL, &clsid), VELLUMARK_CO_E_CLASSSTRING);
}

TEST_F(ModuleTest, FactoriesServeTwoClassesAndHoldTheModuleWhileReferencedOrLocked) {
  IClassFactory* factory = nullptr;
  // A valid identifier that names an interface and not a class, so no factory exists for it.
  const GUID other = IID_IDispatch;
  EXPECT_EQ(module_.getClassObject(&other, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            VELLUMARK_CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(module_.getClassObject(&CLSID_VellumarkPropPage, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            VELLUMARK_S_OK);
  // No object has been created yet; the factory reference by itself keeps the module in use.
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_FALSE);

  // Any non-null outer object asks for aggregation, which the factory refuses, so the factory
  // itself serves as one.
  IUnknown* outer = factory;
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, &IID_IPropertyPage, &object), VELLUMARK_CLASS_E_NOAGGREGATION);
  // The class is right, but a property page does not offer IDispatch; creation fails and leaves no
  // object behind.
  EXPECT_EQ(factory->CreateInstance(nullptr, &IID_IDispatch, &object), VELLUMARK_E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  IPropertyPage* page = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, &IID_IPropertyPage, reinterpret_cast<void**>(&page)), VELLUMARK_S_OK);
  vellumark_page_info info{};
  ASSERT_EQ(page->GetPageInfo(&info), VELLUMARK_S_OK);
  EXPECT_STREQ(info.title, "General");
  EXPECT_STREQ(info.text, "All Properties of Vellumark Control show on the Appliction Properties Window!");
  // A count of 0 shows that the test held the only reference and the factory kept none.
  EXPECT_EQ(page->Release(), 0u);

  // Locked before the factory is released, so that the lock is the one thing left holding the
  // module at the check after it.
  EXPECT_EQ(factory->LockServer(1), VELLUMARK_S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_FALSE);  // the lock holds it
  EXPECT_EQ(factory->LockServer(0), VELLUMARK_S_OK);
  EXPECT_EQ(factory->LockServer(0), VELLUMARK_E_FAIL);  // no lock left to release
  EXPECT_EQ(module_.canUnloadNow(), VELLUMARK_S_OK);
}

// The C declarations of the interfaces have the layout of the C++ ones the
// module implements: a host in C gets the same answers and events.
TEST_F(ModuleTest, AHostInCDrivesTheModuleThroughTheVtables) {
  char log[256];
  // The fixture already has this module open, so the C host's dlopen shares the same loaded copy
  // and its counts. This test must therefore hold no object of its own, or the host's final unload
  // check would fail with 11.
  ASSERT_EQ(RunCHost(VELLUMARK_MODULE, log, sizeof log), 0) << log;
  // The width comes first, then one group per event, in the same order that the C++ sink sees for
  // its click.
  EXPECT_STREQ(log, "width 40; -605 1 0 3 4; -607 1 0 3 4; -600");
}

}  // namespace
}  // namespace vellumark
