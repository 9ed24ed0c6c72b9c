#pragma once
// The one wrapper through which every settings file is read and written. Nothing is cached: every call
// goes to the file, so two wrappers on one file always agree.

#include "platform/Registry.h"

#include <QString>
#include <cstdint>

class CINIConfig {
public:
    CINIConfig() = default;
    explicit CINIConfig(const QString& path) : m_path(path) {}
    virtual ~CINIConfig() = default;

    // A null path unbinds the wrapper.
    void SetFile(const QString& path) { m_path = path; }
    const QString& File() const { return m_path; }

    // The value, or the default when the file, the section or the key is missing (without the default's
    // trailing blanks and one pair of surrounding quotes, as the profile read gives it). A null section or
    // key gives the default as it is (an empty string when that is null too).
    QString GetString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Copies at most capacity - 1 units and a terminator, and returns the number copied.
    int GetString(const QString& section, const QString& key, char16_t* buffer, int capacity,
                  const QString& def = QString()) const;
    bool GetBool(const QString& section, const QString& key, bool def) const;
    uint32_t GetUInt(const QString& section, const QString& key, uint32_t def, int base = 10) const;

    // Each returns non-zero on success, 0 when the section is null or the file could not be written.
    // A null value deletes the key and a null key the section (the first that matches, with its lines);
    // deleting what is not there changes nothing and creates no file.
    int WriteString(const QString& section, const QString& key, const QString& value);
    int WriteInt(const QString& section, const QString& key, int value, int base = 10);
    int WriteBool(const QString& section, const QString& key, bool flag);

    // Registry helpers used by the uninstall.
    static bool DeleteKey(platform::RegistryRoot parent, const QString& subKeyPath, const QString& keyName);
    static bool DeleteValue(platform::RegistryRoot parent, const QString& subKeyPath,
                            const QString& valueName);

    // How WriteInt spells a number in a base.
    static QString FormatInt(int value, int base);

private:
    static constexpr int kNumberTextLimit = 64;
    QString m_path;
};
