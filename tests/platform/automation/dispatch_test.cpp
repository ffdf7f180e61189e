// The dispatch edge: no C++ exception thrown by a member reaches the host.
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace vellumark {
namespace {

// Binds three members to lambdas that throw, then calls them by number through a DispatchTable. A
// std::bad_alloc has to come back as E_OUTOFMEMORY and the other standard exceptions as
// DISP_E_EXCEPTION. The first call also passes an error record, whose Code must equal the returned
// value. A null object pointer is enough here because the lambdas ignore it.
TEST(DispatchEdge, ExceptionsOfMembersBecomeErrorCodes) {
  const std::vector<MemberDecl> decls = {{1, "Grow", MemberKind::Method, AutoType::Void, {}},
                                         {2, "Fail", MemberKind::Method, AutoType::Long, {}},
                                         {3, "Size", MemberKind::Property, AutoType::Long, {}}};
  std::map<std::string, MemberBinding> bindings;
  bindings["Grow"] = {
      [](void*, std::span<const Variant>) -> Variant { throw std::bad_alloc(); }, {}, {}, {}, AutoType::Void};
  bindings["Fail"] = {
      [](void*, std::span<const Variant>) -> Variant { throw std::runtime_error("x"); }, {}, {}, {}, AutoType::Long};
  // Getter and setter throw different types, so member 3 must give E_OUTOFMEMORY when read and
  // DISP_E_EXCEPTION when written.
  bindings["Size"] = {{},
                      [](void*) -> Variant { throw std::bad_alloc(); },
                      [](void*, const Variant&) { throw std::length_error("x"); },
                      {},
                      AutoType::Long};
  const DispatchTable t(decls, bindings);
  Variant out;
  DispatchError err;
  EXPECT_EQ(t.Invoke(nullptr, 1, DISPATCH_METHOD, {}, &out, &err), E_OUTOFMEMORY);
  EXPECT_EQ(err.Code, E_OUTOFMEMORY);
  EXPECT_EQ(t.Invoke(nullptr, 2, DISPATCH_METHOD, {}, &out), DISP_E_EXCEPTION);
  EXPECT_EQ(t.Invoke(nullptr, 3, DISPATCH_PROPERTYGET, {}, &out), E_OUTOFMEMORY);
  const Variant one[] = {Variant::Long(1)};
  EXPECT_EQ(t.Invoke(nullptr, 3, DISPATCH_PROPERTYPUT, one, nullptr), DISP_E_EXCEPTION);
  EXPECT_STREQ(DescribeHResult(E_OUTOFMEMORY), "Out of memory");
}

}  // namespace
}  // namespace vellumark
