// Internal: the SDK object's guarded fields, shared by its implementation files.
#pragma once

// The SDK object's guarded fields, shared by the files that implement QORSdk; not part of the public surface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qor/base/QORConfiguration.h"
#include "qor/core/QORAdLoadTaskHolder.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkStrategyCacheEntry.h"
#include "qor/diagnostics/Result.h"
#include "qor/platform/runtime/Task.h"

namespace qor {

class ReportService;

struct QORSdk::Fields {
    // Replaced, never edited in place: readers share it without a copy.
    QORConfigurationSnapshot config;
    std::shared_ptr<StrategyService> strategyService;
    std::shared_ptr<QORStrategyManager> strategyManager;
    std::shared_ptr<InitPreflightService> initPreflightService;
    std::shared_ptr<AdRequestService> adRequestService;
    std::shared_ptr<ReportService> reportService;
    std::shared_ptr<CryptoService> cryptoService;
    std::optional<QORError> initializationError;
    std::unordered_map<std::string, StrategyCacheEntry> strategyCache;
    // A registered load: its task, and its claim on the duplicate guard's key, released when a generation change
    // abandons the load rather than when its task notices.
    struct ActiveLoad {
        std::shared_ptr<QORAdLoadTaskHolder> holder;
        std::string dedupKey;
        std::uint64_t dedupClaim = 0;
    };
    // Keyed by request id.
    std::unordered_map<std::string, ActiveLoad> activeAdLoadTasks;
    // The entry of the last load that left the table, its holder dropped: the next load's registration takes it
    // with the storage of both its texts, rather than allocating three times while other loads free as much.
    std::unordered_map<std::string, ActiveLoad>::node_type spareActiveLoad;
    std::uint64_t runtimeGeneration = 0;
    std::optional<platform::Task<Result<void>>> sdkV2BootstrapTask;
    std::shared_ptr<QORSDKV2EventClient> sdkV2EventClient;
    bool initPreflightAttempted = false;
    std::optional<std::string> initScanPackages;

    // The six services and the strategy manager.
    void dropServices() {
        strategyService.reset();
        strategyManager.reset();
        initPreflightService.reset();
        adRequestService.reset();
        reportService.reset();
        cryptoService.reset();
    }
    void resetPreflightBookkeeping() {
        strategyCache.clear();
        initPreflightAttempted = false;
        initScanPackages.reset();
    }
};

// What start-up, shutdown and suspension take out of the fields to cancel after releasing the lock.
struct QORSdk::TakenWork {
    std::vector<Fields::ActiveLoad> loads;
    std::optional<platform::Task<Result<void>>> bootstrap;
    std::shared_ptr<QORSDKV2EventClient> eventClient;
};

}  // namespace qor

namespace qor::sdk_errors {

// An error the SDK object builds field by field: module sdk, no status code or underlying text.
inline QORError make(QORErrorCode code, std::string operation, std::string userDescription,
                     std::string debugDescription, QORErrorDomain domain, QORErrorLevel level,
                     QORErrorStage stage = QORErrorStage::request, std::optional<std::string> requestId = std::nullopt,
                     std::optional<std::string> traceId = std::nullopt) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = std::move(operation);
    context.requestId = std::move(requestId);
    context.traceId = std::move(traceId);
    return QORError(code, std::move(context), std::move(userDescription), std::move(debugDescription), domain, level,
                    stage);
}

// configurationMissing, "配置缺失", "sdk not initialized" for `operation`.
inline QORError notInitialized(std::string operation) {
    return make(QORErrorCode::configurationMissing, std::move(operation), "配置缺失", "sdk not initialized",
                QORErrorDomain::sdk, QORErrorLevel::error);
}

}  // namespace qor::sdk_errors
