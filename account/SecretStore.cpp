/*
 * Keeps secrets in the desktop keychain through QtKeychain, one entry per key under a service
 * named after the program's title. Read, Write and Remove each build a job and hand it to Run. Run
 * waits in a local event loop for at most kAnswerMs and maps the outcome onto Result. Release then
 * disposes of the job. Secrets() hands out the store set by SetSecretStore when there is one, else
 * the single desktop store.
 */
#include "account/SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <qt6keychain/keychain.h>

#include "platform/Cp1252.h"
#include "platform/ProgramFolder.h"

namespace accountui {
namespace {

// A secret service that does not answer within this time counts as missing.
constexpr int kAnswerMs = 10000;

class DesktopSecrets : public SecretStore {
public:
    // value is written only on Ok; on NotFound or Unavailable the caller's string keeps what it
    // held.
    Result Read(const std::string& key, std::string& value) override {
        auto* job = new QKeychain::ReadPasswordJob(Service());
        Result r = Run(job, key);
        if (r == Result::Ok) {
            QByteArray b = job->binaryData();
            value.assign(b.constData(), static_cast<size_t>(b.size()));
        }
        Release(job);
        return r;
    }
    Result Write(const std::string& key, const std::string& value) override {
        auto* job = new QKeychain::WritePasswordJob(Service());
        job->setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
        Result r = Run(job, key);
        Release(job);
        return r;
    }
    Result Remove(const std::string& key) override {
        auto* job = new QKeychain::DeletePasswordJob(Service());
        Result r = Run(job, key);
        Release(job);
        return r;
    }

private:
    // All three operations use this service name, the program's title converted from the code
    // page, so they address the same entries.
    static QString Service() { return platform::FromCp1252(platform::AppTitle()); }

    // Runs the job to its end, or until the store has been silent too long.
    static Result Run(QKeychain::Job* job, const std::string& key) {
        // The job must outlive its finished signal so that error() and the data can still be read
        // afterwards; Release then decides when it goes.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);  // never a plain-text copy
        job->setKey(platform::FromCp1252(key));
        QEventLoop loop;
        // The property records the finish on the job itself, so the checks below also catch a job
        // that finished inside start() before the loop ever ran.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [job, &loop] {
            job->setProperty("movantaFinished", true);
            loop.quit();
        });
        QTimer::singleShot(kAnswerMs, &loop, &QEventLoop::quit);
        job->start();
        // While waiting, user input is not processed; other events, including the timer's, still
        // run.
        if (!job->property("movantaFinished").toBool()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!job->property("movantaFinished").toBool()) return Result::Unavailable;
        switch (job->error()) {
            case QKeychain::NoError: return Result::Ok;
            case QKeychain::EntryNotFound: return Result::NotFound;
            default: return Result::Unavailable;
        }
    }
    // A finished job goes now; one still running deletes itself when it ends.
    static void Release(QKeychain::Job* job) {
        job->disconnect();
        if (job->property("movantaFinished").toBool())
            job->deleteLater();
        else
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    }
};

DesktopSecrets gDesktop;
SecretStore* gStore = nullptr;

}  // namespace

SecretStore& Secrets() { return gStore ? *gStore : gDesktop; }
void SetSecretStore(SecretStore* store) { gStore = store; }

}  // namespace accountui
