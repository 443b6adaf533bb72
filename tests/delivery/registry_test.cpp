/*
 * Checks that registry values come from an INI-style file, matched by key path and value name
 * without regard to case and with or without a leading backslash. It also checks which files are
 * consulted: only the one named by QM_REGISTRY_FILE when that is set, otherwise the user's config
 * file and then the machine's file under /etc.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "foundation/registry.h"
#include "foundation/scoped_env.h"

namespace mrw {
namespace {

using test::ScopedEnv;

TEST(Registry, ReadsValuesByKeyPathAndNameWithoutRegardToCase) {
  test::TempDir dir;
  // CRLF line ends, one section with a leading backslash and one without, and a key with an empty
  // value: each read below checks one of these cases.
  test::WriteFile(dir / "registry.ini",
                  "[SOFTWARE\\Vendor\\Product]\r\nInstallLocation=/opt/product\r\nLeer=\r\n"
                  "[\\SOFTWARE\\Other]\r\nPath=/opt/other\r\n");
  // Held in an optional so the guard can be ended and a new one set for another file in the middle
  // of the test.
  std::optional<ScopedEnv> file;
  file.emplace("QM_REGISTRY_FILE", dir / "registry.ini");
  // With QM_REGISTRY_FILE set, that file is the only one consulted.
  EXPECT_EQ(RegistryFilePaths(), std::vector<std::string>{dir / "registry.ini"});

  EXPECT_EQ(RegistryReadString("\\SOFTWARE\\Vendor\\Product", "InstallLocation"), "/opt/product");
  EXPECT_EQ(RegistryReadString("software\\vendor\\product", "installlocation"), "/opt/product");
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Other", "Path"), "/opt/other");  // written with "\" in the file
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor\\Product", "Leer"), "");  // present, but empty
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor\\Product", "Fehlt"), std::nullopt);
  // Only an exact section match counts: a parent path does not see the values of its subkey.
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor", "InstallLocation"), std::nullopt);

  file.reset();
  file.emplace("QM_REGISTRY_FILE", dir / "missing.ini");
  // A file that does not exist reads as an absent value; the read does not throw.
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor\\Product", "InstallLocation"), std::nullopt);
}

// Without QM_REGISTRY_FILE the user's file (where install-stand-in writes it) comes before
// the machine's, and an empty or relative XDG_CONFIG_HOME means ~/.config.
TEST(Registry, WithoutAnExplicitFileTheUsersConfigComesBeforeTheMachines) {
  test::TempDir dir;
  ScopedEnv noFile("QM_REGISTRY_FILE", std::nullopt);
  ScopedEnv home("HOME", dir / "home");
  struct Case {
    const char* config;  // XDG_CONFIG_HOME; nullptr = unset
    std::string userFile;
  } cases[] = {
      {nullptr, dir / "home/.config/quillmar/registry.ini"},
      {"", dir / "home/.config/quillmar/registry.ini"},
      {"relative/config", dir / "home/.config/quillmar/registry.ini"},
      {"/elsewhere/config", "/elsewhere/config/quillmar/registry.ini"},
  };
  for (const Case& c : cases) {
    // The guard ends with each iteration, so no case's XDG_CONFIG_HOME leaks into the next.
    ScopedEnv config("XDG_CONFIG_HOME", c.config ? std::optional<std::string>(c.config) : std::nullopt);
    EXPECT_EQ(RegistryFilePaths(), (std::vector<std::string>{c.userFile, "/etc/quillmar/registry.ini"}))
        << (c.config ? c.config : "(unset)");
  }

  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  // Only the user's file is written, so the value found must come from the first path in the list.
  test::WriteFile(dir / "config/quillmar/registry.ini", "[SOFTWARE\\Vendor\\Product]\r\nInstallLocation=/home/mail\r\n");
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor\\Product", "InstallLocation"), "/home/mail");
  EXPECT_EQ(RegistryReadString("SOFTWARE\\Vendor\\Product", "Fehlt"), std::nullopt);
}

}  // namespace
}  // namespace mrw
