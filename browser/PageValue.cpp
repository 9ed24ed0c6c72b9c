/*
 * Converts a PageList to and from its JSON wire form, in which each value is a one-key object
 * tagged with its type, or null. Decoder works recursively: list checks depth and the running
 * element count, then calls value on each element, and value calls list again for an "l" tag.
 * DecodePageList starts at depth 1 and hands back either the whole list or only the first error.
 * encodeValue and EncodePageList write the same form and send non-finite doubles as strings,
 * because JSON has no literal for them.
 */
#include "browser/PageValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace browser {

// Each accessor uses get_if, which yields null when the variant holds another type, so a mismatch
// returns the type's default.
bool PageValue::toBool() const
{
    const bool* value = std::get_if<bool>(&m_value);
    return value ? *value : false;
}

int PageValue::toInt() const
{
    const int* value = std::get_if<int>(&m_value);
    return value ? *value : 0;
}

double PageValue::toDouble() const
{
    const double* value = std::get_if<double>(&m_value);
    return value ? *value : 0.0;
}

QString PageValue::toString() const
{
    const QString* value = std::get_if<QString>(&m_value);
    return value ? *value : QString();
}

const PageList& PageValue::toList() const
{
    // A function-level static lets a reference be returned for a non-list value; it lives until
    // the program ends.
    static const PageList empty;
    const PageList* value = std::get_if<PageList>(&m_value);
    return value ? *value : empty;
}

namespace {

class Decoder {
public:
    bool list(const QJsonValue& wire, int depth, PageList& out)
    {
        if (!wire.isArray())
            return fail(QStringLiteral("the arguments are not a list"));
        // The top-level list has depth 1 and each "l" adds one, so 64 levels pass and a 65th fails
        // before any of its elements are read.
        if (depth > kMaxPageNesting)
            return fail(QStringLiteral("lists nested deeper than %1").arg(kMaxPageNesting));
        const QJsonArray array = wire.toArray();
        // The count runs across every nested list of the message and is checked before decoding.
        // Example: 99,999 top-level values plus a nested list of two make 100,001 and fail.
        m_elements += array.size();
        if (m_elements > kMaxPageElements)
            return fail(QStringLiteral("more than %1 values").arg(kMaxPageElements));
        out.reserve(array.size());
        for (const QJsonValue& element : array) {
            PageValue value;
            // this-> is needed because the local named value hides the member function.
            if (!this->value(element, depth, value))
                return false;
            out.push_back(std::move(value));
        }
        return true;
    }

    QString error() const { return m_error; }

private:
    bool value(const QJsonValue& wire, int depth, PageValue& out)
    {
        if (wire.isNull()) {
            out = PageValue();
            return true;
        }
        const QJsonObject tagged = wire.toObject();
        // A non-object converts to an empty object, and an object with two or more keys is refused
        // the same way.
        if (!wire.isObject() || tagged.size() != 1)
            return fail(QStringLiteral("a value without a type tag"));
        const QString tag = tagged.begin().key();
        const QJsonValue payload = tagged.begin().value();
        if (tag == QLatin1String("b") && payload.isBool()) {
            out = PageValue(payload.toBool());
            return true;
        }
        // JSON numbers arrive as doubles, so 3.0 becomes 3, while 3.5 and 2147483648 fail.
        if (tag == QLatin1String("i") && payload.isDouble()) {
            const double number = payload.toDouble();
            if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
                number > std::numeric_limits<int>::max())
                return fail(QStringLiteral("an integer out of range"));
            out = PageValue(static_cast<int>(number));
            return true;
        }
        if (tag == QLatin1String("d") && (payload.isDouble() || payload.isString())) {
            double number = payload.toDouble();
            if (payload.isString() && !nonFinite(payload.toString(), number))
                return fail(QStringLiteral("a number that is not one"));
            out = PageValue(number);
            return true;
        }
        if (tag == QLatin1String("s") && payload.isString()) {
            out = PageValue(payload.toString());
            return true;
        }
        if (tag == QLatin1String("l")) {
            PageList nested;
            if (!list(payload, depth + 1, nested))
                return false;
            out = PageValue(std::move(nested));
            return true;
        }
        // A known tag with the wrong payload type, such as {"b": 1}, also ends here. The tag is
        // cut to 16 characters for the message.
        return fail(QStringLiteral("a value of unknown type \"%1\"").arg(tag.left(16)));
    }

    static bool nonFinite(const QString& text, double& number)
    {
        if (text == QLatin1String("NaN"))
            number = std::numeric_limits<double>::quiet_NaN();
        else if (text == QLatin1String("Infinity"))
            number = std::numeric_limits<double>::infinity();
        else if (text == QLatin1String("-Infinity"))
            number = -std::numeric_limits<double>::infinity();
        else
            return false;
        return true;
    }

    // Keeps only the first error; callers just pass false upward.
    bool fail(const QString& error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return false;
    }

    qsizetype m_elements = 0;
    QString m_error;
};

QJsonValue encodeValue(const PageValue& value)
{
    switch (value.type()) {
    case PageValue::Type::Null:
        return QJsonValue::Null;
    case PageValue::Type::Bool:
        return QJsonObject{{QStringLiteral("b"), value.toBool()}};
    case PageValue::Type::Int:
        return QJsonObject{{QStringLiteral("i"), value.toInt()}};
    case PageValue::Type::Double: {
        const double number = value.toDouble();
        // NaN and infinities go out as the strings that nonFinite reads back.
        if (std::isnan(number))
            return QJsonObject{{QStringLiteral("d"), QStringLiteral("NaN")}};
        if (std::isinf(number))
            return QJsonObject{
                {QStringLiteral("d"), number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")}};
        return QJsonObject{{QStringLiteral("d"), number}};
    }
    case PageValue::Type::String:
        return QJsonObject{{QStringLiteral("s"), value.toString()}};
    case PageValue::Type::List:
        return QJsonObject{{QStringLiteral("l"), EncodePageList(value.toList())}};
    }
    return QJsonValue::Null;
}

} // namespace

PageListDecode DecodePageList(const QJsonValue& wire)
{
    PageListDecode result;
    Decoder decoder;
    // On failure the partly filled list is cleared, so the caller never gets half a message.
    result.ok = decoder.list(wire, 1, result.list);
    if (!result.ok) {
        result.list.clear();
        result.error = decoder.error();
    }
    return result;
}

QJsonValue EncodePageList(const PageList& list)
{
    QJsonArray array;
    for (const PageValue& value : list)
        array.append(encodeValue(value));
    return array;
}

} // namespace browser
