/*
 * Keeps named values in a vector in first-write order, found by a linear scan on the exact name.
 * WriteProperty leaves out values equal to their default, and ReadProperty supplies that default
 * back.
 */
#include "clock/PropertyBag.h"

#include <algorithm>

namespace Tickface {

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; });
    return it == entries_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; });
    // Saving onto a bag that already holds the name must not leave a stale value behind.
    if (defaultValue.isValid() && value == defaultValue) {
        if (it != entries_.end()) entries_.erase(it);
        return;
    }
    // Overwriting keeps the entry's position, but a name dropped for its default and then written
    // again moves to the end of Names.
    if (it != entries_.end())
        it->second = value;
    else
        entries_.emplace_back(name, value);
}

bool PropertyBag::Contains(const QString& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; });
}

QStringList PropertyBag::Names() const {
    QStringList names;
    for (const auto& e : entries_) names << e.first;
    return names;
}

}  // namespace Tickface
