#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ABExperimentsManager;

class ABExperimentsManagerDelegate {
public:
    virtual ~ABExperimentsManagerDelegate() = default;
    // An experiment was switched on that was off before.
    virtual void didUpdateExperimentsForManager(ABExperimentsManager& manager) = 0;
};

// Which A/B experiments the service switched on for this user, kept across launches (archived with the
// interface state, which owns the one manager) and published as analytics super properties: one flag per
// experiment name plus "isExperimenting". Main thread only.
class ABExperimentsManager final : public SerializableObject, public AppDataServerBridgeDelegate {
public:
    QString archiveClassName() const override { return QStringLiteral("ABExperimentsManager"); }

    ABExperimentsManager();
    ~ABExperimentsManager() override;

    // The experiments by index: 0 "ABExperimentDisableSoundEffect", 1 "ABExperimentPrivateMessaging",
    // 2 "ABEXperimentFacebookUpload", 3 "ABExperimentKelmora3".
    static const QStringList& experimentNames();
    // The interface state's manager; null before the interface state exists.
    static std::shared_ptr<ABExperimentsManager> sharedInstance();

    // Null until the first successful fetch.
    const std::optional<QSet<int>>& activeExperiments() const { return m_activeExperiments; }
    std::vector<int> allExperiments() const;
    bool isTakingOff() const { return m_isTakingOff; }
    void setDelegate(std::weak_ptr<ABExperimentsManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Fetches the active experiments. Asked while a fetch runs, it sends nothing more and its blocks wait for
    // that fetch: when it ends, every waiting success block runs (or every failure block), each once.
    void takeOff(std::function<void()> success = {}, std::function<void()> failure = {});
    bool isExperimentActive(int index) const { return m_activeExperiments && m_activeExperiments->contains(index); }
    // Null for an index out of range.
    static QString experimentStringValue(int index);
    bool isExperimenting() const { return m_activeExperiments && !m_activeExperiments->isEmpty(); }
    void addExperiment(int index);
    void registerSuperPropertiesWithAnalytics() const;
    QVariantMap superProperties() const;

    void encodeWithCoder(base::ArchiveEncoder& coder) const override;
    void initWithCoder(const base::ArchiveDecoder& coder) override;

private:
    void getActiveExperimentsDidSucceed(const QVariantMap& userData);
    void getActiveExperimentsDidFail(const QVariantMap& userData);

    std::optional<QSet<int>> m_activeExperiments;
    std::weak_ptr<ABExperimentsManagerDelegate> m_delegate;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    std::vector<std::function<void()>> m_successBlocks;
    std::vector<std::function<void()>> m_failureBlocks;
    bool m_isTakingOff = false;
};
