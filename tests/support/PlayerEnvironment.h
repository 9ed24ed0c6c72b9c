#pragma once
// The environment of a program under test that plays a player's machine: its locks, registry, settings
// and shared data in folders of the test's own, so that runs side by side never meet.

#include <QDir>
#include <QProcessEnvironment>

inline QProcessEnvironment PlayerEnvironment(const QDir& work)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VS_MUTEX_DIR", work.filePath("locks"));
    env.insert("VS_REGISTRY_MACHINE_ROOT", work.filePath("registry"));
    env.insert("XDG_CONFIG_HOME", work.filePath("config"));
    env.insert("XDG_DATA_HOME", work.filePath("data"));
    env.insert("VS_COMMON_DATA_DIR", work.filePath("share"));
    env.insert("LANG", "C.UTF-8");
    return env;
}
