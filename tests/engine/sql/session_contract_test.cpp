// The language's calls of its local session, over the engine's session on a
// folder database; the language's tests run the same bodies over the fake.

#include "tests/support/session_contract.h"
#include "engine/sql/local_session.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

class EngineSessionHarness {
public:
    static constexpr int16_t kSessionNumber = 3;

    EngineSessionHarness() {
        session_.Open(kSessionNumber);
        session_.SetLocation(rtl::Utf8ToCp1252(dir_.path().string()));
        EXPECT_EQ(session_.OpenDatabase(), 0);
    }

    zad::IZadLocalSession& Session() { return session_; }
    int16_t Add(std::unique_ptr<zad::TZadRelation> relation) {
        return session_.AddRelation(std::move(relation));
    }
    void Remove(uint16_t slot) { session_.CloseRelation(slot, true, true); }

private:
    TempDir dir_;
    zad::TZadLocalSession session_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Engine, LocalSessionContract, EngineSessionHarness);

}  // namespace testsupport
