/*
 * Tests platform::Registry, which keeps registry-like keys and values in files. LocalMachine is
 * stored under the folder VS_REGISTRY_MACHINE_ROOT names, and CurrentUser under XDG_CONFIG_HOME.
 * Key paths use backslashes, and key and value names match without regard to case.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::Registry;
using platform::RegistryRoot;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both roots point at fresh temporary folders before any Registry call, so every test
        // starts with empty roots.
        qputenv("VS_REGISTRY_MACHINE_ROOT", machine.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", user.path().toUtf8());
    }
    QTemporaryDir machine;
    QTemporaryDir user;
};

// A second write whose names differ only in case replaces the same value instead of adding one.
TEST_F(RegistryTest, ValuesRoundTripWithNamesMatchedWithoutCase)
{
    ASSERT_TRUE(Registry::setValue(RegistryRoot::LocalMachine, "SOFTWARE\\Vessaria\\Online", "InstallPath",
                                   "/games/v"));
    EXPECT_EQ(Registry::value(RegistryRoot::LocalMachine, "software\\VESSARIA\\online", "installpath"),
              QStringLiteral("/games/v"));
    ASSERT_TRUE(
        Registry::setValue(RegistryRoot::LocalMachine, "Software\\Vessaria\\Online", "INSTALLPATH", "/x"));
    EXPECT_EQ(Registry::value(RegistryRoot::LocalMachine, "SOFTWARE\\Vessaria\\Online", "InstallPath"),
              QStringLiteral("/x"));
    EXPECT_FALSE(Registry::value(RegistryRoot::CurrentUser, "SOFTWARE\\Vessaria\\Online", "InstallPath"))
        << "the two roots are separate";
}

TEST_F(RegistryTest, NamesThatLookLikePathsStayInsideTheRoot)
{
    // Names with "..", slashes, backslashes and "%" must be stored as plain names. They must not
    // lead outside the user root.
    ASSERT_TRUE(Registry::setValue(RegistryRoot::CurrentUser, "..\\a/b\\%values", "../../x", "v"));
    EXPECT_EQ(Registry::value(RegistryRoot::CurrentUser, "..\\a/b\\%values", "../../x"), QStringLiteral("v"));
    // The only entry the write creates in the user config folder is "vessaria".
    EXPECT_TRUE(QDir(user.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                QStringList{"vessaria"});
}

TEST_F(RegistryTest, DeleteKeyFollowsTheRegistryRules)
{
    const auto root = RegistryRoot::LocalMachine;
    Registry::setValue(root, "Software\\Game\\Leaf", "v", "1");
    Registry::setValue(root, "Software\\Game\\Parent\\Child", "v", "1");
    Registry::setValue(root, "Software\\Game\\Parent", "p", "1");

    // deleteKey takes the parent path and the child's name. A parent that does not exist counts as
    // success.
    EXPECT_TRUE(Registry::deleteKey(root, "Software\\Missing\\Path", "Anything"))
        << "missing parent is success";
    // A key that still has a subkey is refused and stays, together with its values.
    EXPECT_FALSE(Registry::deleteKey(root, "Software\\Game", "Parent")) << "a key with a subkey stays";
    EXPECT_TRUE(Registry::keyExists(root, "Software\\Game\\Parent"));
    // Value names match without case, so "P" removes "p".
    EXPECT_TRUE(Registry::deleteValue(root, "Software\\Game\\Parent", "P"));
    EXPECT_FALSE(Registry::value(root, "Software\\Game\\Parent", "p"));
    EXPECT_TRUE(Registry::deleteKey(root, "SOFTWARE\\game", "leaf"));
    EXPECT_FALSE(Registry::keyExists(root, "Software\\Game\\Leaf"));
    // Deleting a key that is already gone returns false, while a missing parent returns true.
    EXPECT_FALSE(Registry::deleteKey(root, "Software\\Game", "Leaf")) << "already gone";
    EXPECT_FALSE(Registry::deleteValue(root, "Software\\Game\\Parent", "never"));
}

} // namespace
