/*
 * Tests ResourceTable, which keeps handles per page, and the close command of ResourcesService.
 * Probe records its own destruction, so a test can tell when the table drops its last reference. A
 * handle from another page, an unknown number and a closed handle all give the same error, and
 * get<T> also checks the kind. close_page drops every handle of one page, and each page has a cap.
 * The service test selects the calling page through the FakeInvocation's page field.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resources_service.h"
#include "shell/page_resources.h"
#include "shell/resources.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell {
namespace {

// Notes its own release, to show when the table lets go of it.
class Probe final : public Resource {
 public:
  static constexpr std::string_view kKind = "probe";
  Probe(std::vector<std::string>& released, std::string name)
      : released_(released), name_(std::move(name)) {}
  // The destructor runs when the last shared_ptr goes, so a name in released means the table held
  // the final reference.
  ~Probe() override { released_.push_back(name_); }
  std::string_view kind() const override { return kKind; }

 private:
  std::vector<std::string>& released_;
  std::string name_;
};

TEST(ResourceTable, AHandleIsOnlyItsOwnPagesAndGoneOnceClosed) {
  std::vector<std::string> released;
  ResourceTable table;
  const ResourceId mine = table.add(1, std::make_shared<Probe>(released, "mine")).value();
  const ResourceId theirs = table.add(2, std::make_shared<Probe>(released, "theirs")).value();
  EXPECT_NE(mine, theirs);

  EXPECT_TRUE(table.get<Probe>(1, mine));
  // Another page's handle, an unknown number: the same answer, so a page learns nothing.
  for (auto [page, rid] : {std::pair{1ul, theirs}, {2ul, mine}, {1ul, 999ul}, {1ul, 0ul}}) {
    // Foreign, unknown and zero ids all fail with one message, so the answer does not reveal
    // whether the number exists elsewhere.
    auto found = table.find(page, rid);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "resource id " + std::to_string(rid) + " is not valid");
  }
  // Closing from the wrong page fails and releases nothing.
  EXPECT_FALSE(table.close(2, mine));
  EXPECT_TRUE(released.empty());

  ASSERT_TRUE(table.close(1, mine));
  EXPECT_EQ(released, std::vector<std::string>{"mine"});
  // A second close of the same handle fails like an unknown id. A later add gets a number above
  // every earlier one, so closed numbers are not reused.
  auto again = table.close(1, mine);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "resource id " + std::to_string(mine) + " is not valid");
  // Numbers are never handed out twice.
  EXPECT_GT(table.add(1, std::make_shared<Probe>(released, "next")).value(), theirs);
}

TEST(ResourceTable, AWrongKindNamesBoth) {
  ResourceTable table;
  // A 1 by 1 icon with four RGBA bytes. Asking for it as a menu names both kinds.
  const ResourceId image = table.add(1, std::make_shared<ImageResource>(Icon{1, 1, {0, 0, 0, 0}})).value();
  auto menu = table.get<MenuResource>(1, image);
  ASSERT_FALSE(menu);
  EXPECT_EQ(menu.error().message, "resource id " + std::to_string(image) + " is an image, not a menu");
  EXPECT_TRUE(table.get<ImageResource>(1, image));
}

TEST(ResourceTable, ClosingAPageReleasesEveryHandleOfItAndNoOther) {
  std::vector<std::string> released;
  ResourceTable table;
  const ResourceId first = table.add(7, std::make_shared<Probe>(released, "first")).value();
  table.add(7, std::make_shared<Probe>(released, "second")).value();
  const ResourceId other = table.add(8, std::make_shared<Probe>(released, "other")).value();

  table.close_page(7);
  // Handles of the page are released in reverse order of adding.
  EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(table.count(7), 0u);
  EXPECT_FALSE(table.find(7, first));
  EXPECT_TRUE(table.find(8, other));
}

TEST(ResourceTable, APageCannotHoldWithoutBound) {
  ResourceTable table;
  std::vector<std::string> released;
  auto shared = std::make_shared<Probe>(released, "many");
  // The same object may be added many times, each add taking a new handle, until the per-page cap
  // refuses the next.
  for (size_t i = 0; i < kMaxResourcesPerPage; ++i) ASSERT_TRUE(table.add(1, shared));
  auto refused = table.add(1, shared);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("too many resources"), std::string::npos);
  EXPECT_TRUE(table.add(2, shared));  // other pages are not affected
}

TEST(ResourcesService, ClosesTheCallersHandleOnly) {
  testing::RecordingApp app;
  ResourcesService service;
  std::vector<std::string> released;
  const ResourceId rid = app.resources().add(1, std::make_shared<Probe>(released, "a")).value();

  struct Case {
    std::string body;
    PageId page;
    std::string error;  // empty: resolves null
  };
  const std::string number = std::to_string(rid);
  // The rows share state and run in order: a bad type, a missing key, the wrong page, then the
  // successful close, after which the same close fails.
  const std::vector<Case> cases = {
      {R"({"rid":"x"})", 1, "invalid args `rid` for command `close`: invalid type: string \"x\", expected u64"},
      {"{}", 1, "invalid args `rid` for command `close`: command close missing required key rid"},
      {R"({"rid":)" + number + "}", 2, "resource id " + number + " is not valid"},
      {R"({"rid":)" + number + "}", 1, ""},
      {R"({"rid":)" + number + "}", 1, "resource id " + number + " is not valid"},
  };
  for (const Case& c : cases) {
    auto call = std::make_shared<testing::FakeInvocation>("plugin:resources|close", c.body);
    call->page = c.page;
    ASSERT_TRUE(service.handle_command(app, call));
    if (c.error.empty()) {
      EXPECT_EQ(call->value, "null") << c.body;
    } else {
      EXPECT_EQ(call->error, c.error) << c.body;
    }
  }
  EXPECT_EQ(released, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace shell
