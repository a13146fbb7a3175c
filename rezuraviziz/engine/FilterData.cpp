/*
 * Maps catalogue filter names to display names, shader file names and program chains. Curve
 * filters, the names listed by ShaderProgram::curveFilters, take precedence over the fixed table,
 * and their programs read Filters/<name>.acv. programWithResolution tests a set of composite names
 * first, then curve filters, then the fixed table's file name.
 */
#include "rezuraviziz/engine/FilterData.h"

#include "rezuraviziz/engine/ShaderProgram.h"
#include "rezuraviziz/engine/SobelEdgeDetectionProgram.h"
#include "rezuraviziz/engine/ToneCurveProgram.h"
#include "rezuraviziz/engine/ToonProgram.h"
#include "rezuraviziz/engine/VignetteProgram.h"


namespace {

// One fixed filter: its catalogue name, the base name of its shader files, and the name shown to
// the user.
struct FixedEntry {
    const char* name;
    const char* fileName;
    const char* displayName;   // null: no display name
};

// The filters the catalogue knows besides its curve filters, whose names stand for themselves.
constexpr FixedEntry fixedEntries[] = {
    {"Raw", "Raw", "Original"},
    {"Vignette", "Vignette", "Vignette"},
    {"Xpro", "Xpro", "Houston"},
    {"Toaster", "Toaster", "Toaster"},
    {"Redscale", "Redscale", "Redscale"},
    {"BlackAndWhite", "BlackAndWhite", "B&W"},
    {"Sepia", "Sepia", "Sepia"},
    {"Quebec-2", "Quebec", "Montreal"},
    {"Toaster-3", "Toaster", "Toaster"},
    {"Xpro-3", "Xpro", "Seoul"},
    {"Quebec", "Quebec", "Quebec"},
    {"Toon", "Toon", "Toon"},
    {"Sketch", "Sketch", "Sketch"},
    {"Pix", "Pix", "Pix"},
    {"Berlin", "Berlin", "Berlin"},
    {"PassThrough", "PassThrough", nullptr},
};

// A linear search by catalogue name in which the first matching entry wins; null when no entry
// matches.
const FixedEntry* fixedEntry(const QString& name)
{
    for (const FixedEntry& entry : fixedEntries) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

bool isCurveFilter(const QString& name)
{
    return ShaderProgram::curveFilters().contains(name);
}

QString curveFile(const QString& name)
{
    // For example, "Paris" gives "Filters/Paris.acv".
    return QStringLiteral("Filters/") + name + QStringLiteral(".acv");
}

}

std::vector<FilterData> FilterData::availableFilters()
{
    // The names in picker order; each becomes a FilterData exactly as written.
    static const char* const names[] = {"Raw",      "Paris",    "Baltimore", "Chicago", "Moscow", "Xpro-3",
                                        "London",   "Venice",   "Brooklyn",  "New York", "Bangkok", "Atlanta",
                                        "Rio",      "Cairo",    "Sepia",     "BlackAndWhite"};
    std::vector<FilterData> filters;
    for (const char* name : names)
        filters.emplace_back(QString::fromLatin1(name));
    return filters;
}

QString FilterData::filterDisplayName() const
{
    // A curve file of a fixed entry's name overrides that entry.
    if (isCurveFilter(m_filterName))
        return m_filterName;
    const FixedEntry* entry = fixedEntry(m_filterName);
    // Null for an unknown name and for an entry without a display name, such as PassThrough.
    return entry && entry->displayName ? QString::fromLatin1(entry->displayName) : QString();
}

QString FilterData::filterFileName() const
{
    if (isCurveFilter(m_filterName))
        return m_filterName;
    const FixedEntry* entry = fixedEntry(m_filterName);
    // Several catalogue names share one file; for example, Toaster-3 uses Toaster's files.
    return entry ? QString::fromLatin1(entry->fileName) : QString();
}

std::shared_ptr<ShaderProgram> FilterData::programWithResolution(QSize resolution) const
{
    const QString& name = m_filterName;
    auto toneCurve = [resolution](const QString& curveName) {
        return ToneCurveProgram::toneCurveProgramWithResolution(resolution, curveFile(curveName));
    };
    auto plain = [resolution](const char* fileName) {
        return ShaderProgram::programWithName(QString::fromLatin1(fileName), resolution);
    };
    auto vignette = [resolution] { return VignetteProgram::programWithResolution(resolution); };

    // Composite names are tested before isCurveFilter, so a name that is both gets its chain
    // rather than the bare curve.
    if (name == QLatin1String("Toon"))
        return ToonProgram::programWithResolution(resolution);
    if (name == QLatin1String("Cairo"))
        return ShaderProgram::chain({toneCurve(name), vignette()});
    if (name == QLatin1String("Sketch")) {
        auto sobel = SobelEdgeDetectionProgram::programWithResolution(resolution);
        sobel->setInvertColors(true);
        // Sketch converts to black and white first, then draws inverted edges.
        return ShaderProgram::chain({plain("BlackAndWhite"), sobel});
    }
    if (name == QLatin1String("Seoul"))
        return ShaderProgram::chain({toneCurve(name), vignette(), plain("SeoulHSV"), plain("SeoulLayer")});
    if (name == QLatin1String("Portland"))
        return ShaderProgram::chain({toneCurve(name), plain("PortlandHSV")});
    if (name == QLatin1String("Tokyo"))
        return ShaderProgram::chain({toneCurve(name), vignette()});
    if (name == QLatin1String("Moscow"))
        return ShaderProgram::chain({toneCurve(name), plain("MoscowHSV"), vignette()});
    if (name == QLatin1String("Madrid"))
        return ShaderProgram::chain({toneCurve(name), plain("MadridHSV"), plain("MadridLayer"), vignette()});
    if (isCurveFilter(name))
        return toneCurve(name);
    if (name == QLatin1String("Vignette"))
        return vignette();
    if (name == QLatin1String("Toaster-3") || name == QLatin1String("Xpro-3") || name == QLatin1String("Quebec-2"))
        return ShaderProgram::chain({ShaderProgram::programWithName(filterFileName(), resolution), vignette()});
    if (name == QLatin1String("Berlin"))
        return ShaderProgram::chain({toneCurve(QStringLiteral("Paris")), vignette()});
    const QString fileName = filterFileName();
    // An unknown name gets null here, while Raw gets the program of its own file.
    return fileName.isNull() ? nullptr : ShaderProgram::programWithName(fileName, resolution);
}
