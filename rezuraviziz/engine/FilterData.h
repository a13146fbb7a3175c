#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class ShaderProgram;

// One colour filter of the catalogue, known by its catalogue name ("Raw", "Paris", "Xpro-3"); filters are equal
// when their names are. Display name, shader file name and program chain all follow from the name. The curve
// filters are the names of the curve files in resources/Filters.
class FilterData {
public:
    FilterData() = default;
    explicit FilterData(QString name) : m_filterName(std::move(name)) {}
    static FilterData filterDataWithName(const QString& name) { return FilterData(name); }

    // The filters offered to the user, in picker order, "Raw" first.
    static std::vector<FilterData> availableFilters();

    const QString& filterName() const { return m_filterName; }
    // The name shown under the filter's icon; null for a name the catalogue does not know.
    QString filterDisplayName() const;
    // The base name of the filter's own shader or curve files; null for a name the catalogue does not know.
    QString filterFileName() const;
    // "Raw" stands for no filter: callers skip the engine for it.
    bool isRaw() const { return m_filterName == QLatin1String("Raw"); }

    // The head of a new chain of programs at that resolution; a raw program for "Raw", null for a name without
    // shader files.
    std::shared_ptr<ShaderProgram> programWithResolution(QSize resolution) const;

    bool operator==(const FilterData& other) const { return m_filterName == other.m_filterName; }

private:
    QString m_filterName;
};
