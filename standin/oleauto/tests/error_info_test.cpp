/*
 * Checks the error slot that COM keeps for each thread: an error object is put in with
 * SetErrorInfo or set_error_info and taken out with GetErrorInfo. Taking empties the slot, so a
 * test that reads twice gets S_FALSE the second time. The last test sends a restricted error
 * object through the same slot and reaches its extra fields by querying for the second interface.
 */
#include <gtest/gtest.h>

#include <thread>

#include "oleauto/oleauto.h"

namespace {

using oleauto::ComPtr;

TEST(ErrorInfo, get_takes_the_slot_and_empties_it) {
  oleauto::set_error_info("Shape.Left : Invalid request.", "PowerPoint");
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ASSERT_TRUE(info);
  EXPECT_EQ(oleauto::error_description(info.get()), "Shape.Left : Invalid request.");
  oleauto::Bstr source;
  info->GetSource(source.put());
  EXPECT_EQ(source.utf8(), "PowerPoint");
  ComPtr<IErrorInfo> again;
  // An empty slot is reported with S_FALSE, which SUCCEEDED accepts, so callers must compare with
  // S_OK or test the pointer.
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_FALSE(again);
}

TEST(ErrorInfo, set_replaces_and_null_clears) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"first"));
  ComPtr<IErrorInfo> first = create.as<IErrorInfo>();
  EXPECT_EQ(SetErrorInfo(0, first.get()), S_OK);
  oleauto::set_error_info("second");
  ComPtr<IErrorInfo> taken;
  GetErrorInfo(0, taken.put());
  EXPECT_EQ(oleauto::error_description(taken.get()), "second");
  // The local ComPtr still holds the first object after it was replaced in the slot, so it can be
  // set again. The null that follows must empty the slot.
  SetErrorInfo(0, first.get());
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, taken.put()), S_FALSE);
}

TEST(ErrorInfo, each_thread_has_its_own_slot) {
  oleauto::set_error_info("main thread");
  std::string seen_on_worker = "unset";
  HRESULT worker_hr = S_OK;
  std::thread worker([&] {
    ComPtr<IErrorInfo> info;
    // The main thread's slot is already filled here, so S_FALSE proves that the worker doesn't see
    // it.
    worker_hr = GetErrorInfo(0, info.put());
    oleauto::set_error_info("worker");  // released when the worker ends
    ComPtr<IErrorInfo> own;
    GetErrorInfo(0, own.put());
    seen_on_worker = oleauto::error_description(own.get());
  });
  worker.join();
  EXPECT_EQ(worker_hr, S_FALSE);
  EXPECT_EQ(seen_on_worker, "worker");
  ComPtr<IErrorInfo> mine;
  // The worker has set and taken its own error by now, and this slot still holds the earlier one.
  EXPECT_EQ(GetErrorInfo(0, mine.put()), S_OK);
  EXPECT_EQ(oleauto::error_description(mine.get()), "main thread");
}

TEST(ErrorInfo, restricted_information_answers_both_interfaces) {
  oleauto::RestrictedErrorFields fields;
  fields.error = E_ACCESSDENIED;
  fields.description = "plain";
  fields.restricted_description = "restricted";
  auto info = oleauto::make_restricted_error_info(fields);
  SetErrorInfo(0, info.get());
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  EXPECT_EQ(oleauto::error_description(taken.get()), "plain");
  // The slot hands out IErrorInfo, and the restricted details are reached by querying that same
  // object.
  ComPtr<IRestrictedErrorInfo> restricted = taken.as<IRestrictedErrorInfo>();
  ASSERT_TRUE(restricted);
  oleauto::Bstr description, restricted_description, sid;
  HRESULT error = S_OK;
  EXPECT_EQ(restricted->GetErrorDetails(description.put(), &error, restricted_description.put(),
                                        sid.put()),
            S_OK);
  EXPECT_EQ(error, E_ACCESSDENIED);
  EXPECT_EQ(restricted_description.utf8(), "restricted");
  EXPECT_EQ(description.utf8(), "plain");
}

}  // namespace
