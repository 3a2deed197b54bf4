/*
 * Routes the updater's four commands. handle_command parses arguments, resolves the channel and
 * looks up handles on the calling thread, rejecting the call at once on any problem, and only then
 * gives the blocking work to run_task_. Found updates and downloaded packages are stored as shared
 * const objects in the State's handle tables, and their rids are what the page passes back to
 * later commands. Tasks that store results capture the State's shared pointer, so it stays alive
 * while they run.
 */
#include "updates/updater_service.h"

#include <thread>

#include "shell/call_json.h"
#include "updates/handle_table.h"
#include "updates/updater_arguments.h"

namespace orvu::updates {

struct UpdaterService::State {
  explicit State(UpdaterContext c) : context(std::move(c)) {}

  // Const, so worker threads only ever read it.
  const UpdaterContext context;
  HandleTable<Update> updates{kKeptUpdates};
  HandleTable<Package> packages{kKeptPackages};
};

namespace {

using State = UpdaterService::State;

// Success resolves with the JSON text null; failure rejects with the error's message.
void reply(shell::Invocation& call, const shell::Status& status) {
  if (status) {
    call.resolve("null");
  } else {
    call.reject(status.error().message);
  }
}

// Events go out from the worker one after another, in the order the download makes them.
EventSink channel_sink(std::shared_ptr<shell::Channel> channel) {
  // The lambda holds the channel's shared pointer, keeping the channel alive for as long as the
  // sink exists.
  return [channel = std::move(channel)](const DownloadEvent& event) {
    channel->send(event_json(event).dump());
  };
}

}  // namespace

std::string invalid_handle(uint64_t handle) {
  return "resource id " + std::to_string(handle) + " is invalid";
}

UpdaterService::UpdaterService(UpdaterContext context, TaskRunner run_task)
    : state_(std::make_shared<State>(std::move(context))), run_task_(std::move(run_task)) {
  // An empty runner is replaced by one that starts a detached thread for each task.
  if (!run_task_) {
    run_task_ = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  }
}

bool UpdaterService::handle_command(shell::App& /*app*/,
                                    const std::shared_ptr<shell::Invocation>& call) {
  std::string_view service;
  std::string_view command;
  // Returning false leaves the call for another handler, as it does for any command not listed
  // below.
  if (!shell::split_command_key(call->command(), service, command)) return false;
  if (command != "check" && command != "download" && command != "install" &&
      command != "download_and_install") {
    return false;
  }
  // From here on every path returns true, claiming the call even when it is rejected.
  auto body = shell::parse_call_body(*call);
  if (!body) {
    call->reject(body.error().message);
    return true;
  }
  const bool bytes = std::holds_alternative<shell::BytesBody>(call->body());

  if (command == "check") {
    auto options = read_check_arguments(body.value(), bytes);
    if (!options) {
      call->reject(options.error().message);
      return true;
    }
    run_task_([state = state_, call, options = std::move(options.value())] {
      auto found = check(state->context, options);
      if (!found) {
        call->reject(found.error().message);
      } else if (!found.value()) {
        call->resolve("null");
      } else {
        // Stored as const so that later download and install tasks can share it; the rid goes back
        // inside the result JSON.
        auto update = std::make_shared<const Update>(std::move(*found.value()));
        const uint64_t rid = state->updates.insert(update);
        call->resolve(check_result_json(*update, rid).dump());
      }
    });
    return true;
  }

  if (command == "install") {
    auto arguments = read_install_arguments(body.value(), bytes);
    if (!arguments) {
      call->reject(arguments.error().message);
      return true;
    }
    auto update = state_->updates.find(arguments.value().update_rid);
    auto package = state_->packages.find(arguments.value().bytes_rid);
    // Example: a known update and an unknown package report bytes_rid; an unknown update reports
    // update_rid, even when both are unknown.
    if (!update || !package) {
      call->reject(
          invalid_handle(update ? arguments.value().bytes_rid : arguments.value().update_rid));
      return true;
    }
    run_task_([call, update = std::move(update), package = std::move(package)] {
      reply(*call, install(*update, *package));
    });
    return true;
  }

  // "download" and "download_and_install"
  auto arguments = read_download_arguments(body.value(), bytes, command);
  if (!arguments) {
    call->reject(arguments.error().message);
    return true;
  }
  // The channel is resolved before the update lookup, so a bad reference is reported ahead of a
  // bad rid.
  auto channel = call->channel(arguments.value().on_event);
  if (!channel) {
    call->reject(shell::invalid_args(
        command, "onEvent",
        "invalid channel reference: " + shell::describe_json_value(arguments.value().on_event)));
    return true;
  }
  auto update = state_->updates.find(arguments.value().rid);
  if (!update) {
    call->reject(invalid_handle(arguments.value().rid));
    return true;
  }
  // Here the package is not stored; it exists only while the task runs and is deleted once install
  // returns.
  if (command == "download_and_install") {
    run_task_([call, update = std::move(update), options = std::move(arguments.value().options),
               sink = channel_sink(std::move(channel))] {
      reply(*call, download_and_install(*update, options, sink));
    });
    return true;
  }
  run_task_([state = state_, call, update = std::move(update),
             options = std::move(arguments.value().options),
             sink = channel_sink(std::move(channel))] {
    auto package = download(*update, options, sink);
    if (!package) {
      call->reject(package.error().message);
      return;
    }
    // Stored so that install can find it by this rid; the call resolves with the bare number.
    const uint64_t rid =
        state->packages.insert(std::make_shared<const Package>(std::move(package.value())));
    call->resolve(nlohmann::json(rid).dump());
  });
  return true;
}

}  // namespace orvu::updates
