// Replacing the installed bundle with a verified package: extraction next to the bundle, then an
// atomic swap, so the bundle's path always holds the old bundle or the complete new one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace orvu::updates {

enum class InstallStep {
  staging,  // the work folder next to the bundle
  extract,
  swap,             // atomic exchange of the new and the installed bundle
  move_to_backup,   // without atomic exchange: installed bundle into the backup folder
  move_into_place,  // without atomic exchange: new bundle to the bundle's path
  privileged_move,
  touch,
  cleanup,
};

const char* step_name(InstallStep step);

struct InstallOptions {
  // Runs the privileged move; the default runs the command (pkexec on Linux).
  std::function<shell::Status(const std::vector<std::string>& argv)> run_privileged;
  // Called before each step; a non-zero errno makes that step fail as the file system would.
  // Tests inject faults here.
  std::function<int(InstallStep)> before_step;
  // Off: the two renames (backup, then into place) even where an atomic exchange exists.
  bool atomic_swap = true;
};

// Clears what an install killed part-way left next to the bundle: a work folder is removed, and
// when the bundle's path is empty its backup is first moved back. install_bundle begins with it.
void recover_interrupted_install(const std::filesystem::path& bundle);

// package_file must already be verified. The work folder ".<bundle name>.update-XXXXXX" is made
// in the bundle's own folder so that every rename stays within one file system; where that
// folder is not writable the privileged move takes over.
shell::Status install_bundle(const std::filesystem::path& package_file,
                             const std::filesystem::path& bundle,
                             const InstallOptions& options = {});

}  // namespace orvu::updates
