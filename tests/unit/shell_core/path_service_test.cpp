/*
 * Exercises the path plugin's commands and the base-directory lookup against a made-up environment
 * and a fixed current-folder callback. Commands go through call(), which sends a body under the
 * key "plugin:path|<command>" to PathService::handle_command on a RecordingApp and expects exactly
 * one reply. expect_cases then checks each reply against a table of exact JSON answers or error
 * texts. base_directory::resolve and read_user_dir are checked directly. One test writes a
 * user-dirs file into a temporary config folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base_directory.h"
#include "path_service.h"
#include "shell/testing/fake_invocation.h"
#include "shell/testing/recording_app.h"

namespace shell {
namespace {

using testing::FakeInvocation;

// A made-up environment: the tests never touch the process's own.
base_directory::Context context_with(std::map<std::string, std::string> env,
                                     Platform platform = Platform::Linux) {
  // The lookup lambda owns its copy of the map, moved into the capture, so the returned Context
  // keeps working after the caller's map is gone. A name missing from the map answers nullopt,
  // which the tests treat as an unset variable.
  return {.platform = platform,
          .identifier = "com.example.planner",
          .resource_dir = "/opt/planner",
          .env = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
            // The map's default ordering has no lookup by string_view, so the name is copied into
            // a std::string first.
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
          }};
}

struct Reply {
  std::optional<std::string> value;
  std::optional<std::string> error;
};

// Each call uses a fresh RecordingApp, so no app state carries over between calls. EXPECT rather
// than ASSERT keeps going after a failed check so the recorded fields still come back, and the
// command name streamed into each failure shows which call broke.
Reply call(PathService& service, const std::string& command, const std::string& body) {
  testing::RecordingApp app;
  auto invocation = std::make_shared<FakeInvocation>("plugin:path|" + command, body);
  EXPECT_TRUE(service.handle_command(app, invocation)) << command;
  // A command that answers twice, or never, fails here even if its answer text is right.
  EXPECT_EQ(invocation->replies, 1) << command;
  return {invocation->value, invocation->error};
}

// The answer is compared as exact text, so a string answer keeps its JSON quotes.
struct Case {
  std::string command;
  std::string body;
  std::string answer;  // JSON text of the answer, or the error text when `fails`
  bool fails = false;
};

void expect_cases(PathService& service, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Reply reply = call(service, c.command, c.body);
    // When the reply is of the other kind, a marker is put in its place so the failure prints what
    // came back. For example, a case expecting an error that got "/x" compares <resolved "/x">
    // with the error text.
    if (c.fails) {
      EXPECT_EQ(reply.error.value_or("<resolved " + reply.value.value_or("") + ">"), c.answer)
          << c.command << " " << c.body;
    } else {
      EXPECT_EQ(reply.value.value_or("<rejected " + reply.error.value_or("") + ">"), c.answer)
          << c.command << " " << c.body;
    }
  }
}

// HOME is set and the current-folder callback always returns cwd, which resolve uses for relative
// input.
PathService service_in(const std::string& cwd) {
  return PathService(context_with({{"HOME", "/home/ana"}}),
                     [cwd]() -> std::optional<std::string> { return cwd; });
}

// join concatenates and normalizes but does not restart at an absolute segment, so ["a","/b"]
// gives "a/b"; it keeps a trailing slash and any leading .. that cannot fold. normalize folds .
// and .., collapses slashes, drops .. above the root and gives "." (or "./") when everything folds
// away. resolve starts at the current folder, restarts at each absolute segment and drops the
// trailing slash: ["/etc","x","/var/log/","y/"] gives "/var/log/y".
TEST(PathCommands, AnswerAsScriptPathModulesDo) {
  PathService service = service_in("/work/here");
  // dirname ignores trailing slashes ("/a/b//" gives "/a") and gives "." for a bare name. basename
  // removes ext only as a dot-suffix, written with or without its dot, and never the whole name.
  // extname answers without the dot, looks only at the last component, ignores a trailing slash
  // and gives "" for a name that merely starts with a dot.
  expect_cases(service,
               {
                   {"join", R"({"paths":["a","b/c","../d"]})", R"("a/b/d")"},
                   {"join", R"({"paths":["/x/","./y//z/"]})", R"("/x/y/z/")"},
                   {"join", R"({"paths":["a","/b"]})", R"("a/b")"},
                   {"join", R"({"paths":["..","..","a"]})", R"("../../a")"},
                   {"normalize", R"({"path":"/a//b/./c/../d"})", R"("/a/b/d")"},
                   {"normalize", R"({"path":"/../../x"})", R"("/x")"},
                   {"normalize", R"({"path":"a/.."})", R"(".")"},
                   {"normalize", R"({"path":"a/../"})", R"("./")"},
                   {"normalize", R"({"path":"//"})", R"("/")"},
                   {"resolve", R"({"paths":["a","b"]})", R"("/work/here/a/b")"},
                   {"resolve", R"({"paths":["/etc","x","/var/log/","y/"]})", R"("/var/log/y")"},
                   {"resolve", R"({"paths":["../.."]})", R"("/")"},
                   {"dirname", R"({"path":"/a/b/c.txt"})", R"("/a/b")"},
                   {"dirname", R"({"path":"/a/b//"})", R"("/a")"},
                   {"dirname", R"({"path":"/a"})", R"("/")"},
                   {"dirname", R"({"path":"/"})", R"("/")"},
                   {"dirname", R"({"path":"file.txt"})", R"(".")"},
                   {"basename", R"({"path":"/a/b/report.pdf"})", R"("report.pdf")"},
                   {"basename", R"({"path":"/a/b/"})", R"("b")"},
                   {"basename", R"({"path":"/"})", R"("")"},
                   {"basename", R"({"path":"/a/report.pdf","ext":".pdf"})", R"("report")"},
                   {"basename", R"({"path":"/a/report.pdf","ext":"pdf"})", R"("report")"},
                   {"basename", R"({"path":"/a/xpdf","ext":"pdf"})", R"("xpdf")"},
                   {"basename", R"({"path":"/a/.pdf","ext":".pdf"})", R"(".pdf")"},
                   {"extname", R"({"path":"notes.tar.gz"})", R"("gz")"},
                   {"extname", R"({"path":"/a.d/notes"})", R"("")"},
                   {"extname", R"({"path":"/home/ana/.profile"})", R"("")"},
                   {"extname", R"({"path":"dir.d/"})", R"("d")"},
                   {"is_absolute", R"({"path":"/a"})", "true"},
                   {"is_absolute", R"({"path":"a/b"})", "false"},
               });
}

// Every rejection reads "invalid args `key` for command `name`: reason", naming the argument at
// fault; a body that is not JSON names no key. Type errors quote the value found and the type
// wanted.
TEST(PathCommands, RefuseEmptyAndMalformedInput) {
  PathService service = service_in("/work/here");
  expect_cases(
      service,
      {
          {"normalize", R"({"path":""})",
           "invalid args `path` for command `normalize`: the path is empty", true},
          {"dirname", R"({})",
           "invalid args `path` for command `dirname`: command dirname missing required key path",
           true},
          {"extname", R"({"path":7})",
           "invalid args `path` for command `extname`: invalid type: integer `7`, expected a "
           "string",
           true},
          {"is_absolute", R"({"path":"a\u0000b"})",
           "invalid args `path` for command `is_absolute`: the path contains a NUL character",
           true},
          {"join", R"({"paths":[]})", "invalid args `paths` for command `join`: no paths given",
           true},
          {"join", R"({"paths":["a",""]})",
           "invalid args `paths` for command `join`: path 2 is empty", true},
          {"resolve", R"({"paths":["a",null]})",
           "invalid args `paths` for command `resolve`: invalid type: null, expected a string",
           true},
          {"resolve", R"({"paths":"a"})",
           "invalid args `paths` for command `resolve`: invalid type: string \"a\", expected a "
           "sequence",
           true},
          {"basename", R"({"path":"a","ext":1})",
           "invalid args `ext` for command `basename`: invalid type: integer `1`, expected a "
           "string",
           true},
          {"normalize", R"({"path":)",
           "invalid args for command `normalize`: the body is not valid JSON", true},
      });
}

TEST(PathCommands, ResolveWithoutACurrentFolderFailsUnlessAPathIsAbsolute) {
  PathService service(context_with({}),
                      []() -> std::optional<std::string> { return std::nullopt; });
  // With no current folder, a relative first path fails with a plain message, without the
  // invalid-args prefix. An absolute first path needs no current folder, so that case still
  // resolves.
  expect_cases(service,
               {
                   {"resolve", R"({"paths":["a"]})", "the current folder is unknown", true},
                   {"resolve", R"({"paths":["/a","b"]})", R"("/a/b")"},
               });
}

TEST(PathCommands, OtherCommandsAreNotThisServicesToAnswer) {
  PathService service = service_in("/");
  testing::RecordingApp app;
  // An unknown command, "register_all", and a key with no command part are each declined:
  // handle_command returns false and no reply is sent.
  for (const char* key : {"plugin:path|sep", "plugin:path|register_all", "plugin:path"}) {
    auto invocation = std::make_shared<FakeInvocation>(key, "{}");
    EXPECT_FALSE(service.handle_command(app, invocation)) << key;
    EXPECT_EQ(invocation->replies, 0);
  }
}

struct Mapping {
  std::string directory;
  std::string expected;
};

void expect_mapping(const base_directory::Context& context, const std::vector<Mapping>& mappings) {
  for (const Mapping& m : mappings) {
    auto folder = base_directory::resolve(m.directory, context);
    // Failures are written as their message in angle brackets, so successes and errors share one
    // expected column.
    EXPECT_EQ(folder ? folder.value().string() : "<" + folder.error().message + ">", m.expected)
        << m.directory;
  }
}

// Without XDG variables, data and localData share a folder and logs go under
// .local/state/<identifier>/logs. The documents and downloads folders fall back to home itself,
// while desktop defaults to Desktop under home. runtime has no default, and names match exactly,
// so "Home" is unknown.
TEST(BaseDirectories, LinuxFollowsTheXdgDefaultsWithoutVariables) {
  // HOME points nowhere real: no user-dirs.dirs is found, so the user folders take their defaults.
  expect_mapping(context_with({{"HOME", "/nonexistent/ana"}}),
                 {{"home", "/nonexistent/ana"},
                  {"config", "/nonexistent/ana/.config"},
                  {"data", "/nonexistent/ana/.local/share"},
                  {"localData", "/nonexistent/ana/.local/share"},
                  {"cache", "/nonexistent/ana/.cache"},
                  {"appConfig", "/nonexistent/ana/.config/com.example.planner"},
                  {"appData", "/nonexistent/ana/.local/share/com.example.planner"},
                  {"appLocalData", "/nonexistent/ana/.local/share/com.example.planner"},
                  {"appCache", "/nonexistent/ana/.cache/com.example.planner"},
                  {"appLog", "/nonexistent/ana/.local/state/com.example.planner/logs"},
                  {"desktop", "/nonexistent/ana/Desktop"},
                  {"document", "/nonexistent/ana"},
                  {"download", "/nonexistent/ana"},
                  {"font", "/nonexistent/ana/.local/share/fonts"},
                  {"temp", "/tmp"},
                  {"runtime", "<the runtime folder is unknown: XDG_RUNTIME_DIR is not set>"},
                  {"resource", "/opt/planner"},
                  {"Home", "<unknown folder `Home`>"},
                  {"", "<unknown folder ``>"}});
}

TEST(BaseDirectories, LinuxTakesAbsoluteVariablesAndIgnoresRelativeOnes) {
  // Trailing slashes are dropped, and only absolute values count. The relative XDG_DATA_HOME is
  // passed over, so appData keeps its default under home. TMPDIR replaces /tmp.
  expect_mapping(context_with({{"HOME", "/home/ana/"},
                               {"XDG_CONFIG_HOME", "/cfg/"},
                               {"XDG_DATA_HOME", "relative/data"},
                               {"XDG_CACHE_HOME", "/var/cache/ana"},
                               {"XDG_STATE_HOME", "/state"},
                               {"XDG_RUNTIME_DIR", "/run/user/1000"},
                               {"TMPDIR", "/scratch"}}),
                 {{"home", "/home/ana"},
                  {"appConfig", "/cfg/com.example.planner"},
                  {"appData", "/home/ana/.local/share/com.example.planner"},
                  {"appCache", "/var/cache/ana/com.example.planner"},
                  {"appLog", "/state/com.example.planner/logs"},
                  {"runtime", "/run/user/1000"},
                  {"temp", "/scratch"}});
}

TEST(BaseDirectories, WithoutAHomeOnlyFoldersThatNeedNoneResolve) {
  // A relative HOME counts as no home, so every folder built on it fails with this message.
  // appCache, built on an absolute XDG_CACHE_HOME, and temp still resolve.
  const std::string no_home = "<the home folder is unknown: HOME is not set to an absolute path>";
  expect_mapping(context_with({{"HOME", "ana"}, {"XDG_CACHE_HOME", "/c"}}),
                 {{"home", no_home},
                  {"appData", no_home},
                  {"desktop", no_home},
                  {"appCache", "/c/com.example.planner"},
                  {"temp", "/tmp"}});
}

TEST(BaseDirectories, MacOSKeepsEverythingUnderLibrary) {
  // On macOS the XDG variables have no effect. config and data share Application Support, and
  // video and audio map to Movies and Music. runtime and template are known names with no folder
  // here, which gives a different message from an unknown name.
  expect_mapping(
      context_with({{"HOME", "/Users/ana"}, {"XDG_CONFIG_HOME", "/ignored"}}, Platform::MacOS),
      {{"config", "/Users/ana/Library/Application Support"},
       {"appConfig", "/Users/ana/Library/Application Support/com.example.planner"},
       {"appData", "/Users/ana/Library/Application Support/com.example.planner"},
       {"appCache", "/Users/ana/Library/Caches/com.example.planner"},
       {"appLog", "/Users/ana/Library/Logs/com.example.planner"},
       {"desktop", "/Users/ana/Desktop"},
       {"video", "/Users/ana/Movies"},
       {"audio", "/Users/ana/Music"},
       {"font", "/Users/ana/Library/Fonts"},
       {"resource", "/opt/planner"},
       {"runtime", "<the folder `runtime` does not exist on this system>"},
       {"template", "<the folder `template` does not exist on this system>"}});
}

TEST(BaseDirectories, EveryPlatformNamesTheSameFolders) {
  // The names are compared position by position, so a folder added to one platform's table needs
  // its entry at the same place in the other.
  const auto on_linux = base_directory::rules(Platform::Linux);
  const auto on_mac = base_directory::rules(Platform::MacOS);
  ASSERT_EQ(on_linux.size(), on_mac.size());
  for (size_t i = 0; i < on_linux.size(); ++i) EXPECT_EQ(on_linux[i].name, on_mac[i].name);
}

TEST(UserDirs, ReadsBothFormsAndTheLastLineWins) {
  // One parser rule per line. A line may be indented. A quoted value must be absolute or start
  // with $HOME followed by a slash or the closing quote. A backslash escapes a quote.
  const std::string file = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOWNLOAD_DIR="/data/downloads"
  XDG_MUSIC_DIR="$HOME/Mu\"sik"
XDG_VIDEOS_DIR=$HOME/unquoted
XDG_PICTURES_DIR="relative/pictures"
XDG_TEMPLATES_DIR="$HOMEtemplates"
XDG_PUBLICSHARE_DIR="$HOME"
XDG_DOCUMENTS_DIR="$HOME/Old"
XDG_DOCUMENTS_DIR="$HOME/Documents"
XDG_DESKTOP_DIR_EXTRA="/nope"
XDG_SHORT_DIR="/open
)";
  // Traced from the lines above: the unquoted, relative and "$HOMEtemplates" values give nothing,
  // and "$HOME" alone gives home. The second DOCUMENTS line replaces the first, and
  // DESKTOP_DIR_EXTRA does not touch DESKTOP. SHORT lacks its closing quote.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"DESKTOP", "/home/ana/Schreibtisch"},
      {"DOWNLOAD", "/data/downloads"},
      {"MUSIC", "/home/ana/Mu\"sik"},
      {"VIDEOS", std::nullopt},
      {"PICTURES", std::nullopt},
      {"TEMPLATES", std::nullopt},
      {"PUBLICSHARE", "/home/ana"},
      {"DOCUMENTS", "/home/ana/Documents"},
      {"SHORT", std::nullopt},
      {"MISSING", std::nullopt}};
  for (const auto& [key, folder] : expected) {
    EXPECT_EQ(base_directory::read_user_dir(file, key, "/home/ana"), folder) << key;
  }
}

TEST(UserDirs, ComeFromTheFileInTheConfigFolderWithDefaultsForTheRest) {
  // The process id in the folder name keeps test processes running at the same time apart.
  const auto root =
      std::filesystem::temp_directory_path() / ("path_service_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "cfg");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the service reads the file.
  std::ofstream(root / "cfg" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/desk\"\n";
  PathService service(
      context_with({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", (root / "cfg").string()}}),
      [] { return std::optional<std::string>("/"); });
  // download and desktop come from the file, and the given path is joined onto desktop. picture,
  // not named in the file, falls back to home.
  expect_cases(service,
               {
                   {"resolve_directory", R"({"directory":"download"})", R"("/home/ana/Fetched")"},
                   {"resolve_directory", R"({"directory":"desktop","path":"a/b.txt"})",
                    R"("/desk/a/b.txt")"},
                   {"resolve_directory", R"({"directory":"picture"})", R"("/home/ana")"},
               });
  // Failed EXPECT checks do not end the test, so this cleanup still runs after a mismatch.
  std::filesystem::remove_all(root);
}

TEST(ResolveDirectory, JoinsOnlyPathsThatStayInsideTheFolder) {
  PathService service = service_in("/");
  // The path is normalized before joining, and null gives the folder itself. A path whose .. still
  // climbs out after folding, an absolute path and an empty path are refused under `path`. A bad
  // folder name is refused under `directory`, while a folder the resolver cannot find passes its
  // plain message through.
  expect_cases(
      service,
      {
          {"resolve_directory", R"({"directory":"appData","path":"db/./state.json"})",
           R"("/home/ana/.local/share/com.example.planner/db/state.json")"},
          {"resolve_directory", R"({"directory":"appData","path":"a/../b"})",
           R"("/home/ana/.local/share/com.example.planner/b")"},
          {"resolve_directory", R"({"directory":"appData","path":null})",
           R"("/home/ana/.local/share/com.example.planner")"},
          {"resolve_directory", R"({"directory":"appData","path":"../other"})",
           "invalid args `path` for command `resolve_directory`: `../other` leads out of the "
           "folder",
           true},
          {"resolve_directory", R"({"directory":"appData","path":"a/../../x"})",
           "invalid args `path` for command `resolve_directory`: `a/../../x` leads out of the "
           "folder",
           true},
          {"resolve_directory", R"({"directory":"appData","path":"/etc/passwd"})",
           "invalid args `path` for command `resolve_directory`: `/etc/passwd` is absolute; give a "
           "path inside the folder",
           true},
          {"resolve_directory", R"({"directory":"appData","path":""})",
           "invalid args `path` for command `resolve_directory`: the path is empty", true},
          {"resolve_directory", R"({"directory":"nowhere"})",
           "invalid args `directory` for command `resolve_directory`: unknown folder `nowhere`",
           true},
          {"resolve_directory", R"({"directory":14})",
           "invalid args `directory` for command `resolve_directory`: invalid type: integer `14`, "
           "expected a string",
           true},
          {"resolve_directory", R"({"directory":"runtime"})",
           "the runtime folder is unknown: XDG_RUNTIME_DIR is not set", true},
      });
}

}  // namespace
}  // namespace shell
