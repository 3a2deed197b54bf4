// An invocation made in the test: a fixed caller, the reply it got, and channels that record what
// they were sent.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/invocation.h"

namespace shell::testing {

// Channel that stores every message sent while open. Tests set open to false to make sends fail
// and drop the message.
class RecordingChannel final : public Channel {
 public:
  bool send(std::string json) override {
    if (!open) return false;
    messages.push_back(std::move(json));
    return true;
  }
  bool is_open() const override { return open; }

  std::vector<std::string> messages;
  bool open = true;
};

class FakeInvocation final : public Invocation {
 public:
  // The webview name serves as both the window and the webview label; a bytes body always uses
  // "main".
  FakeInvocation(std::string command, std::string json, std::string webview = "main")
      : command_(std::move(command)),
        body_(JsonBody{std::move(json)}),
        label_(std::move(webview)) {}
  FakeInvocation(std::string command, BytesBody bytes)
      : command_(std::move(command)), body_(std::move(bytes)), label_("main") {}

  const std::string& command() const override { return command_; }
  const InvocationBody& body() const override { return body_; }
  const std::string& window_label() const override { return label_; }
  const std::string& webview_label() const override { return label_; }
  const std::string& origin() const override { return origin_; }
  const std::string& address() const override { return address_; }
  PageId page_id() const override { return page; }

  // Every reply is counted, but only the first resolve or reject is kept. A test can detect a
  // double reply through replies, while value and error hold the first answer.
  void resolve(std::string json) override {
    ++replies;
    if (!replied()) value = std::move(json);
  }
  void reject(std::string text) override {
    ++replies;
    if (!replied()) error = std::move(text);
  }
  bool replied() const override { return value.has_value() || error.has_value(); }

  // References without kChannelPrefix give no channel. Each reference returns the same
  // RecordingChannel every time, created on first use, so tests can read what was sent through it.
  std::shared_ptr<Channel> channel(std::string_view reference) override {
    if (!reference.starts_with(kChannelPrefix)) return nullptr;
    auto& channel = channels[std::string(reference)];
    if (!channel) channel = std::make_shared<RecordingChannel>();
    return channel;
  }

  // Reported by page_id; tests may change it.
  PageId page = 1;
  int replies = 0;
  std::optional<std::string> value;
  std::optional<std::string> error;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels;

 private:
  std::string command_;
  InvocationBody body_;
  std::string label_;
  std::string origin_ = "http://localhost:3000";
  std::string address_ = "http://localhost:3000/app/";
};

}  // namespace shell::testing
