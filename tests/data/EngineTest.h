#pragma once
// The table layer's behaviour tests run the same cases on each engine: the embedded one and the
// server engine over a private PostgreSQL server (tests/support/PgTestServer.h). A suite derives its
// fixture from EngineTest and instantiates itself with KV_ON_EVERY_ENGINE; table objects made with
// the default engine then use the engine of the case.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "PgTestServer.h"
#include "data/Engine.h"
#include "data/PgConnection.h"
#include "data/PgEngine.h"
#include "util/StrUtil.h"

namespace kv::test {

enum class EngineKind { Embedded, Postgres };

class EngineTest : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override {
        if (GetParam() != EngineKind::Postgres) return;
        KV_REQUIRE_POSTGRES();
        SetTableEngine(std::make_unique<PgEngine>(PgTestServer::Shared()->ConnInfo(), ""));
    }
    void TearDown() override { SetTableEngine(nullptr); }

    bool OnServer() const { return GetParam() == EngineKind::Postgres; }
};

inline std::string EngineName(const ::testing::TestParamInfo<EngineKind>& info) {
    return info.param == EngineKind::Embedded ? "Sqlite" : "Postgres";
}

// Waits for what another process's end releases: a server notices a killed client a moment
// after its death. False when it has not happened within ten seconds.
inline bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Runs SQL on the test server beside the layer, %T standing for the table SAMPLE.ADT of `folder`;
// the first value of a query's answer.
inline std::string PgSql(const std::string& folder, const std::string& sql) {
    const PgTableName n = PgTableNameOf(folder + "SAMPLE.ADT", "");
    const std::string text = ReplaceString(sql, "%T", PgQuote(n.schema) + "." + PgQuote(n.table));
    PgConnection db(PgTestServer::Shared()->ConnInfo());
    db.Run("CREATE SCHEMA IF NOT EXISTS " + PgQuote(n.schema), "Test schema");
    if (text.rfind("SELECT", 0) == 0) return db.Exec(text, "Test query").Text(0, 0);
    db.Run(text, "Test statement");
    return "";
}

}  // namespace kv::test

#define KV_ON_EVERY_ENGINE(Suite)                                                                                     \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(::kv::test::EngineKind::Embedded, ::kv::test::EngineKind::Postgres), \
                             ::kv::test::EngineName)
