#include "framework/win32/webview2/deferral.h"

#include <gtest/gtest.h>

#include <WebView2.h>

#include <utility>

namespace velmo::framework::win32 {
namespace {

using velmo::win32::ComPtr;

// A deferral that counts its completions and its references, as the webview's would.
struct Counts {
  int completed = 0;
  int references = 1;
};

class FakeDeferral final : public ICoreWebView2Deferral {
 public:
  explicit FakeDeferral(Counts& counts) : counts_(counts) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++counts_.references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--counts_.references); }
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++counts_.completed;
    return S_OK;
  }

 private:
  Counts& counts_;
};

TEST(HeldDeferral, CompletedOnceByCompleteOrByItsEnd) {
  Counts counts;
  FakeDeferral fake(counts);
  {
    fake.AddRef();
    HeldDeferral<ICoreWebView2Deferral> held(ComPtr<ICoreWebView2Deferral>::adopt(&fake));
    EXPECT_TRUE(held.held());
    EXPECT_EQ(counts.completed, 0);
    held.complete();
    held.complete();
    EXPECT_FALSE(held.held());
    EXPECT_EQ(counts.completed, 1);
  }
  EXPECT_EQ(counts.completed, 1);
  EXPECT_EQ(counts.references, 1);  // the reference it held is given back

  // Never completed by hand: the end of the owner lets the request go.
  {
    fake.AddRef();
    HeldDeferral<ICoreWebView2Deferral> held(ComPtr<ICoreWebView2Deferral>::adopt(&fake));
  }
  EXPECT_EQ(counts.completed, 2);
  EXPECT_EQ(counts.references, 1);
}

TEST(HeldDeferral, MovingHandsOverWithoutCompleting) {
  Counts counts;
  FakeDeferral fake(counts);
  fake.AddRef();
  HeldDeferral<ICoreWebView2Deferral> first(ComPtr<ICoreWebView2Deferral>::adopt(&fake));
  HeldDeferral<ICoreWebView2Deferral> second(std::move(first));
  EXPECT_EQ(counts.completed, 0);
  EXPECT_TRUE(second.held());

  // Assigning over a held deferral completes the one it held.
  Counts other_counts;
  FakeDeferral other(other_counts);
  other.AddRef();
  HeldDeferral<ICoreWebView2Deferral> third(ComPtr<ICoreWebView2Deferral>::adopt(&other));
  third = std::move(second);
  EXPECT_EQ(other_counts.completed, 1);
  EXPECT_EQ(counts.completed, 0);
  third.complete();
  EXPECT_EQ(counts.completed, 1);
  EXPECT_EQ(counts.references, 1);
  EXPECT_EQ(other_counts.references, 1);
}

}  // namespace
}  // namespace velmo::framework::win32
