#pragma once
// Stand-in for the parts of the Windows registry the launcher touches: keys (paths separated by "\"),
// named string values, and the deletion calls RegDeleteKey / RegDeleteValue.
//
// Storage: one folder per key below a root folder, one file per value in the key's "%values" folder.
// Key and value names are matched without regard to case, as the registry does, and stored
// percent-encoded so that any name is a safe single file name ("%" itself is encoded, so "%values"
// can never be a key's stored name).
//   current user:   $XDG_CONFIG_HOME/vessaria/registry (~/.config/vessaria/registry)
//   local machine:  $VS_REGISTRY_MACHINE_ROOT, else /var/lib/vessaria/registry

#include <QString>
#include <optional>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

class Registry {
public:
    static QString rootFolder(RegistryRoot root);

    // RegCreateKeyEx + RegSetValueEx(REG_SZ): creates missing keys on the way.
    static bool setValue(RegistryRoot root, const QString& keyPath, const QString& name,
                         const QString& value);
    static std::optional<QString> value(RegistryRoot root, const QString& keyPath, const QString& name);
    static bool keyExists(RegistryRoot root, const QString& keyPath);

    // Opens keyPath; when it cannot be opened there is nothing to delete and the result is true.
    // Otherwise deletes the key keyName beneath it, which succeeds only when that key exists and has no
    // subkeys (its values go with it).
    static bool deleteKey(RegistryRoot root, const QString& keyPath, const QString& keyName);
    // The same for one value of keyPath.
    static bool deleteValue(RegistryRoot root, const QString& keyPath, const QString& valueName);
};

} // namespace platform
