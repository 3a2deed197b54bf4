// The shell's menu service ("menu"): pages build menus and items as handles, edit them, show them
// as pop-ups, as a window's menu bar or as the application's, and hear their own items chosen on
// the channel they gave when making them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "menu_display.h"
#include "page_menu.h"
#include "shell/call_json.h"
#include "shell/page_resources.h"
#include "shell/service.h"

namespace shell {

// The handle a page holds on a menu or submenu; trays and windows show it through MenuResource.
class PageMenuHandle final : public MenuResource {
 public:
  explicit PageMenuHandle(std::shared_ptr<page_menu::Node> node) : node_(std::move(node)) {}
  std::string_view kind() const override { return page_menu::kind_name(node_->kind()); }
  Menu snapshot() const override { return node_->snapshot(); }
  std::shared_ptr<void> watch(std::function<void(const Menu&)> changed) override {
    return node_->watch(std::move(changed));
  }
  const std::shared_ptr<page_menu::Node>& node() const { return node_; }

 private:
  std::shared_ptr<page_menu::Node> node_;
};

// The handle a page holds on one item of a menu.
class PageMenuItemHandle final : public Resource {
 public:
  explicit PageMenuItemHandle(std::shared_ptr<page_menu::Node> node) : node_(std::move(node)) {}
  std::string_view kind() const override { return page_menu::kind_name(node_->kind()); }
  const std::shared_ptr<page_menu::Node>& node() const { return node_; }

 private:
  std::shared_ptr<page_menu::Node> node_;
};

class MenuService final : public Service {
 public:
  // `product_name` titles the default menu; `display` shows menus and outlives the service.
  MenuService(std::string product_name, MenuDisplay& display);
  ~MenuService() override;

  std::string_view name() const override { return "menu"; }
  bool handle_command(App& app, const std::shared_ptr<Invocation>& call) override;
  // What the page showed goes: its pop-up closes, and windows whose menu bar it set get the
  // application's again, the program's where it set the application's.
  void page_closed(App& app, PageId page) override;

  // A menu event from any menu: a page's item is told to the page that made it.
  void menu_chosen(const MenuEvent& event);

  struct Call;

 private:
  struct Shown {
    PageId page = 0;
    std::shared_ptr<page_menu::Node> menu;
    std::shared_ptr<void> watch;
  };

  std::shared_ptr<page_menu::Node> make_node(page_menu::Kind kind, PageId page, std::string id);
  void dispatch(Call& call);
  void create(Call& call);
  void create_default(Call& call);
  void edit_entries(Call& call);
  void read_or_change(Call& call);
  void popup(Call& call);
  void set_as_window_menu(Call& call);
  void set_as_app_menu(Call& call);
  Result<std::shared_ptr<page_menu::Node>> new_node(Call& call, const nlohmann::json& options,
                                                    page_menu::Kind kind, size_t depth);
  Result<std::vector<std::shared_ptr<page_menu::Node>>> entries(Call& call,
                                                                const nlohmann::json& items,
                                                                size_t depth);
  Result<ResourceId> handle_for(App& app, const std::shared_ptr<page_menu::Node>& node);

  std::string product_name_;
  MenuDisplay& display_;
  bool listening_ = false;
  // Every item's number to the item, for the choices the shell reports by native id.
  std::unordered_map<uint64_t, std::weak_ptr<page_menu::Node>> items_;
  size_t prune_at_ = 1024;
  uint64_t next_number_ = 1;
  std::map<std::string, Shown, std::less<>> window_menus_;
  std::optional<Shown> app_menu_;
  std::map<PageId, std::shared_ptr<void>> popups_;
  // Told once the service is gone, so a listener the application still holds does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell
