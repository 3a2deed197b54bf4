/*
 * Installs a verified package over an existing bundle: it first recovers leftovers of an
 * interrupted run, makes a work folder beside the bundle, and extracts the package into its "new"
 * subfolder. The bundle is then replaced by an atomic exchange, by two renames with rollback, or
 * by a privileged move when the file system denies permission. Every step is preceded by the
 * before_step hook, whose non-zero errno is treated like a failure of that step. The old bundle
 * ends up in the work folder's "current_app", which is also where recovery looks for it.
 */
#include "updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "updates/os_error.h"
#include "updates/package_archive.h"
#include "updates/privileged_move.h"
#include "updates/temp_dir.h"

namespace orvu::updates {
namespace {

shell::Error os_error(int error_number, const std::string& what) {
  return shell::make_error(what + ": " + os_error_text(error_number));
}

// EROFS counts as well, so a read-only location also leads to the privileged move rather than a
// hard error.
bool permission_denied(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// 0 or errno; the injected fault first.
int step(const InstallOptions& options, InstallStep which) {
  return options.before_step ? options.before_step(which) : 0;
}

// Returns errno rather than a bool so callers can sort the failure into permission, unsupported or
// other.
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Swaps two paths in one step: at no moment is either path missing.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__linux__)
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#elif defined(__APPLE__)
  return renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOTSUP;
#endif
}

// The errno values with which an exchange reports that the kernel or file system cannot do it;
// install_bundle then falls back to two renames.
bool exchange_unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP;
}

enum class Moved { done, needs_privilege };

// The order of the two renames, with the old bundle put back when the new one cannot follow.
shell::Result<Moved> move_in_two_steps(const std::filesystem::path& bundle,
                                       const std::filesystem::path& extracted, TempDir& staging,
                                       const InstallOptions& options) {
  const std::filesystem::path backup = staging.path / "current_app";
  int error = step(options, InstallStep::move_to_backup);
  if (error == 0) error = rename_path(bundle, backup);
  if (permission_denied(error)) return Moved::needs_privilege;
  if (error != 0)
    return os_error(error, "failed to move \"" + bundle.string() + "\" to the backup folder");

  // Anything found at the bundle path after the first rename is removed so the second rename finds
  // the path free.
  std::error_code ignored;
  if (std::filesystem::symlink_status(bundle, ignored).type() !=
      std::filesystem::file_type::not_found) {
    remove_tree(bundle);
  }
  error = step(options, InstallStep::move_into_place);
  if (error == 0) error = rename_path(extracted, bundle);
  if (error == 0) return Moved::done;

  // Puts the old bundle back so a failed second rename does not leave the bundle path empty.
  const int restore = rename_path(backup, bundle);
  if (restore != 0) {
    // The old bundle must survive: keep the work folder that now holds it.
    const std::filesystem::path kept = staging.release();
    return os_error(
        error,
        "failed to move the new bundle into place, and the installed bundle could not be "
        "put back; it is kept at \"" +
            (kept / "current_app").string() + "\"");
  }
  return os_error(error, "failed to move the new bundle into place");
}

}  // namespace

// Gives "?" for a value outside the listed cases.
const char* step_name(InstallStep which) {
  switch (which) {
    case InstallStep::staging:
      return "staging";
    case InstallStep::extract:
      return "extract";
    case InstallStep::swap:
      return "swap";
    case InstallStep::move_to_backup:
      return "move_to_backup";
    case InstallStep::move_into_place:
      return "move_into_place";
    case InstallStep::privileged_move:
      return "privileged_move";
    case InstallStep::touch:
      return "touch";
    case InstallStep::cleanup:
      return "cleanup";
  }
  return "?";
}

void recover_interrupted_install(const std::filesystem::path& bundle) {
  // Matches the work folders made with the same prefix plus six characters; for a bundle
  // "Orvu.app" that is ".Orvu.app.update-" followed by exactly six characters.
  const std::string prefix = "." + bundle.filename().string() + ".update-";
  std::error_code error;
  // With an unreadable folder the error_code form yields no entries instead of throwing, so
  // recovery quietly does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::filesystem::path backup = entry.path() / "current_app";
    // The backup is moved back only when the bundle path is empty; when a bundle is present the
    // folder is removed with its backup.
    if (std::filesystem::symlink_status(bundle, error).type() ==
            std::filesystem::file_type::not_found &&
        std::filesystem::is_directory(backup, error) && rename_path(backup, bundle) != 0) {
      continue;  // keep the only copy of the old bundle
    }
    remove_tree(entry.path());
  }
}

shell::Status install_bundle(const std::filesystem::path& package_file,
                             const std::filesystem::path& bundle, const InstallOptions& options) {
  const std::filesystem::path parent = bundle.parent_path();
  recover_interrupted_install(bundle);
  bool privileged = false;

  // A fault injected at staging goes through the same permission test below, so EACCES there
  // forces the privileged route.
  int error = step(options, InstallStep::staging);
  shell::Result<TempDir> staging =
      error != 0 ? shell::Result<TempDir>(os_error(error, "failed to create a folder"))
                 : make_temp_dir(parent, "." + bundle.filename().string() + ".update-", &error);
  if (!staging) {
    if (!permission_denied(error)) return staging.error();
    // The bundle's folder is not ours to write: extract elsewhere and let the privileged move copy.
    privileged = true;
    // The system temp folder may lie on another file system, so from here only the privileged move
    // can put the bundle in place.
    staging = make_temp_dir(system_temp_folder(), "orvu-update-");
    if (!staging) return staging.error();
  }
  const std::filesystem::path extracted = staging.value().path / "new";

  error = step(options, InstallStep::extract);
  if (error != 0) return os_error(error, "failed to extract the package");
  // mkdir fails if the folder already exists, so extraction always starts in a fresh folder.
  if (mkdir(extracted.c_str(), 0755) != 0)
    return os_error(errno, "failed to create \"" + extracted.string() + "\"");
  if (auto status = extract_package(package_file, extracted); !status) return status;

  if (!privileged) {
    bool two_steps = !options.atomic_swap;
    if (!two_steps) {
      error = step(options, InstallStep::swap);
      if (error == 0) error = exchange_paths(extracted, bundle);
      if (error == 0) {
        // The old bundle now sits where the new one was; it goes with the work folder.
        (void)rename_path(extracted, staging.value().path / "current_app");
      } else if (permission_denied(error)) {
        privileged = true;
      } else if (exchange_unsupported(error)) {
        two_steps = true;
      } else {
        return os_error(error, "failed to move the new bundle into place");
      }
    }
    // Reached both when atomic_swap is off and when the exchange is unsupported; a permission
    // failure in the first rename switches to the privileged move.
    if (two_steps && !privileged) {
      auto moved = move_in_two_steps(bundle, extracted, staging.value(), options);
      if (!moved) return moved.error();
      privileged = moved.value() == Moved::needs_privilege;
    }
  }

  if (privileged) {
    error = step(options, InstallStep::privileged_move);
    // The hook replaces only how the command is run, e.g. in tests; the command itself comes from
    // pkexec_command.
    const auto argv = pkexec_command(bundle, extracted);
    const shell::Status moved = error != 0 ? shell::Status(os_error(error, "privileged move"))
                                : options.run_privileged ? options.run_privileged(argv)
                                                         : run_command(argv);
    // Whatever the cause, the failure comes back as the fixed kPrivilegedMoveFailed message.
    if (!moved) return shell::make_error(kPrivilegedMoveFailed);
  }

  // Tells the desktop the bundle changed; the result does not matter.
  if (step(options, InstallStep::touch) == 0) (void)utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
  (void)step(options, InstallStep::cleanup);
  return {};
}

}  // namespace orvu::updates
