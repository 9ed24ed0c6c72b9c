#pragma once
// One value of a page message: what the page hands to app.sendMessage, typed the way the page's script
// engine typed it, so that the launcher tells the integer 1 from the number 1.0 and from true.

#include <QJsonValue>
#include <QString>
#include <variant>
#include <vector>

namespace browser {

class PageValue;
using PageList = std::vector<PageValue>;

class PageValue {
public:
    enum class Type { Null, Bool, Int, Double, String, List };

    PageValue() = default;
    explicit PageValue(bool value) : m_value(value) {}
    explicit PageValue(int value) : m_value(value) {}
    explicit PageValue(double value) : m_value(value) {}
    explicit PageValue(const QString& value) : m_value(value) {}
    explicit PageValue(const char* value) : m_value(QString::fromUtf8(value)) {}
    explicit PageValue(PageList value) : m_value(std::move(value)) {}

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isString() const { return type() == Type::String; }
    bool isInt() const { return type() == Type::Int; }

    // The value when it has that type; otherwise the empty value of the type.
    bool toBool() const;
    int toInt() const;
    double toDouble() const;
    QString toString() const;
    const PageList& toList() const;

    bool operator==(const PageValue& other) const = default;

private:
    std::variant<std::monostate, bool, int, double, QString, PageList> m_value;
};

// The page side sends each value tagged with its type (see app_shim.js):
//   null | {"b": bool} | {"i": int} | {"d": number or "NaN"/"Infinity"/"-Infinity"} | {"s": string}
//   | {"l": [value, ...]}
// A value the launcher cannot take (an unknown tag, a wrong payload, nesting or size beyond the limits)
// makes the whole message unusable: the caller gets the reason and drops the message.
struct PageListDecode {
    bool ok = false;
    PageList list;
    QString error;
};
constexpr int kMaxPageNesting = 64;
constexpr qsizetype kMaxPageElements = 100000;
PageListDecode DecodePageList(const QJsonValue& wire);

// The same wire form, for messages to page callbacks.
QJsonValue EncodePageList(const PageList& list);

} // namespace browser
