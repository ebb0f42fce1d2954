// The server engine's named locks: a session advisory lock in the two-key space, on a session of
// the lock's own, described to the other sessions by its application_name.
#include <cstdint>

#include "data/AdsError.h"
#include "data/PgConnection.h"
#include "data/PgEngine.h"

namespace kv {

namespace {

// The second key of every named lock: tables' locks use 0 (their use) and -1 (appends) there.
constexpr std::int32_t kNameLockSpace = -2;

// FNV-1a: the same key for the same name in every process and build.
std::int32_t NameKey(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return static_cast<std::int32_t>(hash);
}

class PgNameLock final : public SharedNameLock {
public:
    PgNameLock(std::string connInfo, const std::string& name, std::string holder)
        : connInfo_(std::move(connInfo)), key_(NameKey(name)), holder_(std::move(holder)), what_("Cannot lock " + name) {}

    bool Held() override {
        if (session_ && session_->Alive()) return true;
        session_.reset();
        std::unique_ptr<PgConnection> session;
        try {
            session = std::make_unique<PgConnection>(connInfo_);
        } catch (const EADSDatabaseError& e) {
            throw EADSDatabaseError(ads::kConnectionLost, e.what());
        }
        session->Exec("SELECT set_config('application_name', $1, false)", PgParams().Text(holder_), what_);
        if (session->Exec("SELECT pg_try_advisory_lock($1::int4, $2::int4)", Keys(), what_).Text(0, 0) == "t") {
            session_ = std::move(session);
            return true;
        }
        // A session of ours the server has not yet seen end still holds it: not another's.
        if (Holder() == holder_)
            throw EADSDatabaseError(ads::kConnectionLost, what_ + ": the server still keeps the lost session");
        return false;
    }

    std::string Holder() override {
        PgConnection db(connInfo_);
        const PgResult found = db.Exec(
            "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
            "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
            "AND l.classid = ($1::int4::int8 & 4294967295)::oid AND l.objid = ($2::int4::int8 & 4294967295)::oid",
            Keys(), what_);
        return found.Rows() > 0 ? found.Text(0, 0) : std::string();
    }

private:
    PgParams Keys() const { return PgParams().Add(static_cast<long long>(key_)).Add(static_cast<long long>(kNameLockSpace)); }

    std::string connInfo_;
    std::int32_t key_;
    std::string holder_, what_;
    std::unique_ptr<PgConnection> session_;
};

}  // namespace

std::unique_ptr<SharedNameLock> PgEngine::LockName(const std::string& name, const std::string& holder) {
    return std::make_unique<PgNameLock>(connInfo_, name, holder);
}

}  // namespace kv
