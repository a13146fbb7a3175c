/*
 * Tracks which named A/B experiments the server has switched on, as an optional set of indexes
 * into a fixed name list. takeOff starts one fetch through a fresh server bridge and queues the
 * caller's blocks; the two server callbacks then replace or keep the set, save the interface
 * state, publish the super properties again and run the waiting blocks of one kind. The set is
 * archived as a sorted list of indexes and, when never fetched, not archived at all, so it stays
 * null after a restore.
 */
#include "rezuraviziz/model/ABExperimentsManager.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QCborArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcExperiments, "kelmora.model.experiments")

}

// Builds the static name list at once and routes the bridge's success and failure callbacks to the
// two handlers below.
ABExperimentsManager::ABExperimentsManager()
{
    experimentNames();
    answer(ServerCallback::getActiveExperimentsDidSucceedForUserData,
           [this](const QVariantMap& userData) { getActiveExperimentsDidSucceed(userData); });
    answer(ServerCallback::getActiveExperimentsDidFailForUserData,
           [this](const QVariantMap& userData) { getActiveExperimentsDidFail(userData); });
}

ABExperimentsManager::~ABExperimentsManager()
{
    // Cancels a fetch still under way, so no callback reaches a destroyed manager.
    if (m_serverBridge)
        m_serverBridge->cancellAll();
}

const QStringList& ABExperimentsManager::experimentNames()
{
    static const QStringList names = {
        QStringLiteral("ABExperimentDisableSoundEffect"),
        QStringLiteral("ABExperimentPrivateMessaging"),
        QStringLiteral("ABEXperimentFacebookUpload"),
        QStringLiteral("ABExperimentKelmora3"),
    };
    return names;
}

std::shared_ptr<ABExperimentsManager> ABExperimentsManager::sharedInstance()
{
    const auto records = MivoGetInterfaceStateRecords();
    return records ? records->experimentsManager() : nullptr;
}

std::vector<int> ABExperimentsManager::allExperiments() const
{
    std::vector<int> all;
    // Yields 0, 1, 2, 3 for the four names.
    for (int i = 0; i < experimentNames().size(); ++i)
        all.push_back(i);
    return all;
}

QString ABExperimentsManager::experimentStringValue(int index)
{
    return index >= 0 && index < experimentNames().size() ? experimentNames().at(index) : QString();
}

void ABExperimentsManager::addExperiment(int index)
{
    QSet<int> active = m_activeExperiments.value_or(QSet<int>());
    active.insert(index);
    // An empty set becomes a set here, so isExperimenting turns true after the first add.
    m_activeExperiments = std::move(active);
}

QVariantMap ABExperimentsManager::superProperties() const
{
    QVariantMap properties;
    for (int i = 0; i < experimentNames().size(); ++i)
        properties.insert(experimentNames().at(i), isExperimentActive(i));
    properties.insert(QStringLiteral("isExperimenting"), isExperimenting() ? 1 : 0);
    return properties;
}

void ABExperimentsManager::registerSuperPropertiesWithAnalytics() const
{
    MivoRegisterSuperPropertiesWithAnalytics(superProperties());
}

void ABExperimentsManager::takeOff(std::function<void()> success, std::function<void()> failure)
{
    // Blocks are queued before the busy check, so a call made during a fetch joins that fetch
    // instead of starting another.
    if (success)
        m_successBlocks.push_back(std::move(success));
    if (failure)
        m_failureBlocks.push_back(std::move(failure));
    if (m_isTakingOff)
        return;
    if (m_serverBridge) {
        // The old bridge is cancelled and unhooked before it is replaced, so its late callbacks
        // cannot reach this manager.
        m_serverBridge->cancellAll();
        m_serverBridge->setDelegate({});
    }
    registerSuperPropertiesWithAnalytics();
    m_serverBridge = AppDataServerBridge::bridge();
    m_serverBridge->setDelegate(std::static_pointer_cast<ABExperimentsManager>(shared_from_this()));
    // Set before the request, because a request that cannot be sent goes straight to the failure
    // handler, which clears it again.
    m_isTakingOff = true;
    if (!m_serverBridge->getActiveExperiments())
        getActiveExperimentsDidFail({});
}

void ABExperimentsManager::getActiveExperimentsDidSucceed(const QVariantMap& userData)
{
    // The reply replaces the whole set, but only newly added indexes count as a change. With old
    // {0, 2}, a reply of ["ABExperimentKelmora3"] gives {3} and tells the delegate; a reply of
    // ["ABExperimentDisableSoundEffect"] gives {0} and tells no one.
    const QSet<int> old = m_activeExperiments.value_or(QSet<int>());
    QSet<int> active;
    bool changed = false;
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    const QJsonValue experiments = MivoGetJSONValue(reply, QStringLiteral("experiments"));
    for (const QJsonValue& name : experiments.toArray()) {
        const int index = int(experimentNames().indexOf(name.toString()));
        // Entries that are not strings or not known names are skipped.
        if (!name.isString() || index < 0)
            continue;
        active.insert(index);
        changed = changed || !old.contains(index);
    }
    m_activeExperiments = std::move(active);
    if (const auto records = MivoGetInterfaceStateRecords())
        records->save();
    registerSuperPropertiesWithAnalytics();
    if (changed) {
        if (auto delegate = m_delegate.lock())
            delegate->didUpdateExperimentsForManager(*this);
    }
    // The blocks are taken out and the busy flag cleared before any block runs, so a block that
    // calls takeOff starts a fresh fetch.
    const auto blocks = std::exchange(m_successBlocks, {});
    m_failureBlocks.clear();
    m_isTakingOff = false;
    for (const auto& block : blocks)
        block();
}

void ABExperimentsManager::getActiveExperimentsDidFail(const QVariantMap& userData)
{
    qCInfo(lcExperiments) << "Fetching the experiments failed with status"
                          << userData.value(QStringLiteral("responseStatusCode")).toInt() << "; the last set stays";
    // The active set stays as it was; only the bridge is dropped.
    m_serverBridge = nullptr;
    const auto blocks = std::exchange(m_failureBlocks, {});
    m_successBlocks.clear();
    m_isTakingOff = false;
    for (const auto& block : blocks)
        block();
}

void ABExperimentsManager::encodeWithCoder(base::ArchiveEncoder& coder) const
{
    SerializableObject::encodeWithCoder(coder);
    if (!m_activeExperiments)
        return;
    // Sorting keeps the archived list in one order whatever order the hash set iterates in.
    QList<int> sorted(m_activeExperiments->begin(), m_activeExperiments->end());
    std::sort(sorted.begin(), sorted.end());
    QCborArray list;
    for (int index : sorted)
        list.append(index);
    coder.encodeValue(QStringLiteral("activeExperiments"), list);
}

void ABExperimentsManager::initWithCoder(const base::ArchiveDecoder& coder)
{
    SerializableObject::initWithCoder(coder);
    const QCborValue list = coder.value(QStringLiteral("activeExperiments"));
    // A missing or non-array value leaves the set null, as it was before any fetch.
    if (!list.isArray())
        return;
    QSet<int> active;
    for (const QCborValue& index : list.toArray()) {
        if (index.isInteger())
            active.insert(int(index.toInteger()));
    }
    m_activeExperiments = std::move(active);
}
