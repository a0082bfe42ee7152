// The late-bound call layer against the simulated presentation program.
#include "bridge/dispatch.h"

#include <array>
#include <cstdlib>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include <testing/scripted_dispatch.h>

namespace corvella::windows {
namespace {

using hostsim::Access;
using hostsim::FaultKind;
using hostsim::holds;

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_dispid_cache();
    presentation_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*presentation_);
    first_ = &host_.add_shape(*slide_, {.left = 12.5f, .top = 20, .width = 100, .height = 50});
    second_ = &host_.add_shape(*slide_, {.left = 40, .top = 60});
    host_.journal().clear();
  }
  void TearDown() override { clear_dispid_cache(); }

  ComPtr<IDispatch> shape(hostsim::Shape* s) { return host_.dispatch_for(*s); }

  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  hostsim::Shape* first_ = nullptr;
  hostsim::Shape* second_ = nullptr;
};

TEST_F(DispatchTest, a_member_is_looked_up_once_per_class_until_the_cache_is_cleared) {
  DispatchResult<float> left = dispatch_get_f32(shape(first_).get(), "Left");
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, 12.5f);
  EXPECT_TRUE(dispatch_get_f32(shape(second_).get(), "Left"));
  EXPECT_TRUE(holds(host_.journal().get_ids_of_names_count(1, "Left")));

  clear_dispid_cache();
  EXPECT_TRUE(dispatch_get_f32(shape(second_).get(), "Left"));
  EXPECT_TRUE(holds(host_.journal().get_ids_of_names_count(2, "Left")));
}

TEST_F(DispatchTest, an_object_without_type_information_is_called_uncached_every_time) {
  host_.add_fault({.class_name = "Shape", .kind = FaultKind::type_info_fails, .code = E_NOTIMPL});
  for (int i = 0; i < 3; ++i) {
    DispatchResult<float> left = dispatch_get_f32(shape(first_).get(), "Left");
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 12.5f);
  }
  EXPECT_TRUE(holds(host_.journal().get_ids_of_names_count(3, "Left")));
  // The failed GetTypeInfo's error information was taken, not left for a later caller.
  ComPtr<IErrorInfo> left_over;
  EXPECT_EQ(GetErrorInfo(0, left_over.put()), S_FALSE);

  host_.clear_faults();
  EXPECT_TRUE(dispatch_get_f32(shape(first_).get(), "Left"));
  EXPECT_TRUE(holds(host_.journal().get_ids_of_names_count(4, "Left")));
}

TEST_F(DispatchTest,
       an_unknown_member_fails_with_its_error_information_and_the_object_stays_usable) {
  ComPtr<IDispatch> target = shape(first_);
  DispatchResult<Variant> unknown = dispatch_call(target.get(), "Lefft", invoke_get);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(unknown.error().info);
  EXPECT_FALSE(unknown.error().message().empty());
  EXPECT_TRUE(dispatch_get_f32(target.get(), "Left"));
}

TEST_F(DispatchTest, puts_pass_one_named_argument_and_reads_and_methods_none) {
  ComPtr<IDispatch> target = shape(first_);
  ASSERT_TRUE(dispatch_put_f32(target.get(), "Left", 30));
  ASSERT_TRUE(dispatch_get_f32(target.get(), "Top"));
  std::array<Variant, 1> replace = {Variant::i4(-1)};
  ASSERT_TRUE(dispatch_call(target.get(), "Select", invoke_method, replace));

  const hostsim::Journal& journal = host_.journal();
  auto puts = journal.calls_of("Left", Access::put);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]->flags, invoke_put);
  EXPECT_EQ(puts[0]->named_args, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(puts[0]->arg_types, std::vector<VARTYPE>{VT_R4});
  auto reads = journal.calls_of("Top");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]->flags, invoke_get);
  EXPECT_TRUE(reads[0]->named_args.empty());
  auto selects = journal.calls_of("Select");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0]->flags, invoke_method);
  EXPECT_TRUE(selects[0]->named_args.empty());
  EXPECT_EQ(first_->left, 30);
}

TEST_F(DispatchTest, arguments_reach_invoke_last_argument_first) {
  auto fake = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Pair"},
                                                [](DISPID, VARIANT*) { return S_OK; });
  std::array<Variant, 2> pair = {Variant::i4(1), Variant::text("b")};
  ASSERT_TRUE(dispatch_call(fake.get(), "Pair", invoke_method, pair));
  ASSERT_EQ(fake->invokes.size(), 1u);
  ASSERT_EQ(fake->invokes[0].args.size(), 2u);
  EXPECT_EQ(fake->invokes[0].args[0].type(), VT_BSTR);
  EXPECT_EQ(fake->invokes[0].args[1].type(), VT_I4);

  DispatchResult<ComPtr<IDispatch>> tags = dispatch_get_object(shape(first_).get(), "Tags");
  ASSERT_TRUE(tags);
  std::array<Variant, 2> tag = {Variant::text("owner"), Variant::text("value")};
  ASSERT_TRUE(dispatch_call(tags->get(), "Add", invoke_method, tag));
  EXPECT_EQ(first_->tags.get("OWNER"), "value");
  auto adds = host_.journal().calls_of("Add");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0]->arg_texts, (std::vector<std::string>{"\"owner\"", "\"value\""}));
}

TEST_F(DispatchTest, an_object_is_required_where_one_is_asked_for) {
  ComPtr<IDispatch> target = shape(first_);
  DispatchResult<ComPtr<IDispatch>> number = dispatch_get_object(target.get(), "Left");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().code, TYPE_E_TYPEMISMATCH);
  EXPECT_FALSE(number.error().info);

  host_.add_fault({.member = "Fill", .kind = FaultKind::null_object_result});
  DispatchResult<ComPtr<IDispatch>> null_object = dispatch_get_object(target.get(), "Fill");
  ASSERT_FALSE(null_object);
  EXPECT_EQ(null_object.error().code, TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(static_cast<std::uint32_t>(null_object.error().code), 0x80028CA0u);
}

TEST_F(DispatchTest, an_empty_collection_is_walked_without_reading_items) {
  hostsim::Slide& empty = host_.add_slide(*presentation_);
  DispatchResult<ComPtr<IDispatch>> shapes =
      dispatch_get_object(host_.dispatch_for(empty).get(), "Shapes");
  ASSERT_TRUE(shapes);
  DispatchResult<std::vector<ComPtr<IDispatch>>> items = dispatch_collection_items(shapes->get());
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  EXPECT_TRUE(host_.journal().calls_of("Item").empty());
}

TEST_F(DispatchTest, a_failing_item_ends_the_walk_and_releases_the_items_gathered) {
  host_.add_shape(*slide_);
  DispatchResult<ComPtr<IDispatch>> shapes =
      dispatch_get_object(host_.dispatch_for(*slide_).get(), "Shapes");
  ASSERT_TRUE(shapes);
  std::int64_t objects_before = oleauto::live_com_object_count();
  host_.add_fault(
      {.member = "Item", .occurrence = hostsim::Occurrence::nth, .nth = 2, .code = E_INVALIDARG});
  {
    DispatchResult<std::vector<ComPtr<IDispatch>>> items = dispatch_collection_items(shapes->get());
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().code, E_INVALIDARG);
  }
  EXPECT_EQ(host_.journal().calls_of("Item").size(), 2u);
  // The first item's wrapper and the failure's error information are both gone.
  EXPECT_EQ(oleauto::live_com_object_count(), objects_before);
}

TEST_F(DispatchTest, a_huge_count_claims_no_memory_before_its_items_arrive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory don't mix";
#else
  // `Count` answers two billion and the second `Item` fails: the walk must fail with that item's
  // error inside an address space far smaller than two billion references.
  ComPtr<testing::ScriptedDispatch> collection;
  collection = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Count", u"Item"},
                                                 [&](DISPID member, VARIANT* result) {
                                                   if (member == 1) {
                                                     result->vt = VT_I4;
                                                     result->lVal = 0x7FFFFFFF;
                                                     return S_OK;
                                                   }
                                                   if (collection->invokes.back().args[0]->lVal > 1)
                                                     return E_INVALIDARG;
                                                   result->vt = VT_DISPATCH;
                                                   result->pdispVal = collection.get();
                                                   collection->AddRef();
                                                   return S_OK;
                                                 });
  auto walk_within_a_gigabyte = [&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    setrlimit(RLIMIT_AS, &limit);
    auto items = dispatch_collection_items(collection.get());
    std::exit(!items && items.error().code == E_INVALIDARG ? 0 : 1);
  };
  EXPECT_EXIT(walk_within_a_gigabyte(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(DispatchTest, texts_are_read_as_the_platform_writes_values) {
  DispatchResult<std::string> left = dispatch_get_string(shape(first_).get(), "Left");
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, "12.5");

  auto fake = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Text"},
                                                [](DISPID, VARIANT* result) {
                                                  const char16_t lone[] = {u'a', 0xD800, u'b'};
                                                  result->vt = VT_BSTR;
                                                  result->bstrVal = SysAllocStringLen(lone, 3);
                                                  return S_OK;
                                                });
  DispatchResult<std::string> text = dispatch_get_string(fake.get(), "Text");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(DispatchTest, a_failed_argument_copy_fails_the_call_and_writes_nothing) {
  std::string name_before = first_->name;
  VARIANT broken;
  VariantInit(&broken);
  broken.vt = 0x0FFE;  // no such kind: the copy fails
  Variant value = Variant::adopt(broken);
  oleauto::set_error_info("left over from an earlier failure");
  DispatchResult<void> put = dispatch_put(shape(first_).get(), "Name", std::move(value));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().code, DISP_E_BADVARTYPE);
  // The failure reads as its own code, not as the text some earlier failure left in the slot.
  EXPECT_FALSE(put.error().info);
  EXPECT_EQ(put.error().message(), system_message_text(DISP_E_BADVARTYPE));
  ComPtr<IErrorInfo> left_over;
  EXPECT_EQ(GetErrorInfo(0, left_over.put()), S_FALSE);
  EXPECT_TRUE(host_.journal().calls_of("Name", Access::put).empty());
  EXPECT_EQ(first_->name, name_before);
}

TEST_F(DispatchTest, every_call_is_counted_failed_ones_too) {
  std::uint64_t before = dispatch_call_count();
  ComPtr<IDispatch> target = shape(first_);
  static_cast<void>(dispatch_get_f32(target.get(), "Left"));
  static_cast<void>(dispatch_get_f32(target.get(), "NoSuchMember"));
  static_cast<void>(dispatch_put_f32(target.get(), "Top", 5));
  EXPECT_EQ(dispatch_call_count() - before, 3u);
}

struct MessageCase {
  const char* label;
  FaultKind kind;
  HRESULT code;
  std::string description;
  std::string restricted;
  std::string message;
  std::string log_form;
};

TEST_F(DispatchTest, failures_read_as_their_error_information_says) {
  const MessageCase cases[] = {
      {"plain", FaultKind::fail, E_FAIL, "Shape is locked. \t\r\n", "", "Shape is locked.",
       "Shape is locked. (0x80004005)"},
      {"empty description", FaultKind::fail_empty_description, E_FAIL, "", "", "", "0x80004005"},
      {"restricted", FaultKind::fail_restricted, E_ACCESSDENIED, "plain text", "restricted text",
       "restricted text", "restricted text (0x80070005)"},
      {"restricted empty", FaultKind::fail_restricted, E_ACCESSDENIED, "plain text", "",
       "plain text", "plain text (0x80070005)"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.label);
    host_.clear_faults();
    host_.add_fault({.member = "Left",
                     .kind = c.kind,
                     .code = c.code,
                     .description = c.description,
                     .restricted_description = c.restricted});
    DispatchResult<float> left = dispatch_get_f32(shape(first_).get(), "Left");
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().code, c.code);
    EXPECT_EQ(left.error().message(), c.message);
    EXPECT_EQ(left.error().log_form(), c.log_form);
  }
}

TEST_F(DispatchTest, a_member_exception_reads_as_the_member_code_and_text) {
  // The simulated program: DISP_E_EXCEPTION with the code in the record and the text in the slot.
  host_.add_fault({.member = "Left", .code = E_ACCESSDENIED, .description = "Shape is locked."});
  DispatchResult<float> left = dispatch_get_f32(shape(first_).get(), "Left");
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error().code, E_ACCESSDENIED);
  EXPECT_EQ(left.error().log_form(), "Shape is locked. (0x80070005)");
  EXPECT_EQ(host_.journal().calls_of("Left").back()->hr, DISP_E_EXCEPTION);

  // A server that leaves the slot empty, and one that fills the record only when asked to.
  struct Case {
    const char* label;
    bool deferred;
  };
  for (const Case c : {Case{"filled at once", false}, Case{"filled when asked", true}}) {
    SCOPED_TRACE(c.label);
    const std::int64_t bstrs_before = oleauto::live_bstr_count();
    auto fake = testing::ScriptedDispatch::create(
        std::vector<std::u16string>{u"Left"}, [](DISPID, VARIANT*) { return DISP_E_EXCEPTION; });
    static constexpr auto fill = [](EXCEPINFO* record) -> HRESULT {
      record->scode = E_INVALIDARG;
      record->bstrSource = oleauto::alloc_bstr(std::string_view("server"));
      record->bstrDescription = oleauto::alloc_bstr(std::string_view("The value is out of range."));
      record->pfnDeferredFillIn = nullptr;
      return S_OK;
    };
    fake->fill_exception = [&](EXCEPINFO& record) {
      if (c.deferred) {
        record.pfnDeferredFillIn = +fill;
      } else {
        fill(&record);
      }
    };
    {
      DispatchResult<Variant> read = dispatch_call(fake.get(), "Left", invoke_get);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().code, E_INVALIDARG);
      EXPECT_EQ(read.error().message(), "The value is out of range.");
    }
    EXPECT_EQ(oleauto::live_bstr_count(), bstrs_before);
  }
}

TEST_F(DispatchTest, a_failure_without_error_information_reads_as_the_system_message) {
  host_.add_fault({.member = "Left", .kind = FaultKind::fail_without_info, .code = E_NOINTERFACE});
  DispatchResult<float> left = dispatch_get_f32(shape(first_).get(), "Left");
  ASSERT_FALSE(left);
  EXPECT_FALSE(left.error().info);
  std::string system = oleauto::system_message(E_NOINTERFACE).value_or("");
  while (!system.empty() &&
         (system.back() == '\n' || system.back() == '\r' || system.back() == ' ')) {
    system.pop_back();
  }
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(left.error().message(), system);
  EXPECT_EQ(left.error().log_form(), system + " (0x80004002)");
}

TEST(DispatchError, nt_status_codes_read_as_the_nt_message) {
  constexpr DWORD access_violation = 0xC0000005;
  std::optional<std::string> expected = oleauto::nt_status_message(access_violation);
  ASSERT_TRUE(expected.has_value());
  DispatchError error{static_cast<HRESULT>(access_violation | 0x10000000u), nullptr};
  std::string message = error.message();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(expected->rfind(message, 0), 0u);
}

}  // namespace
}  // namespace corvella::windows
