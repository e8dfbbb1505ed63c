// Which decoded pictures the display worker compares with the one before, from what the
// comparisons found.

#include "student/video/damage_schedule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sonorvale::testing {
namespace {

using student::DamageSchedule;

const QSize picture(640, 320);
const QRegion whole(0, 0, 640, 320);
// A tenth of the picture left standing: just under the share that counts as whole.
const QRegion mostButNotAll(0, 0, 640, 287);

// Runs `findings` through a schedule, one per picture compared, and writes the pictures as
// 'c' (compared) or '-' (repainted whole without comparing) until the findings run out.
std::string pattern(const std::vector<QRegion>& findings) {
    DamageSchedule schedule;
    std::string pictures;
    std::size_t next = 0;
    while (next < findings.size()) {
        if (schedule.compareNext()) {
            pictures += 'c';
            schedule.found(findings[next++], picture);
        } else {
            pictures += '-';
        }
    }
    return pictures;
}

TEST(DamageSchedule, PausesGrowWhilePicturesChangeWholeAndEndWhenPartsStandStill) {
    struct Case {
        const char* name;
        std::vector<QRegion> findings;
        std::string pictures;
    };
    const Case cases[] = {
        {"still pictures are all compared", {QRegion(), QRegion(), QRegion()}, "ccc"},
        {"most but not all changed is still compared", {mostButNotAll, mostButNotAll}, "cc"},
        {"whole pictures double the pause up to its limit", std::vector<QRegion>(7, whole),
         "c-c--c----c--------c---------------c---------------c"},
        {"a picture with parts standing still ends the pauses",
         {whole, whole, QRegion(0, 0, 64, 16), QRegion(), whole},
         "c-c--ccc"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(pattern(test.findings), test.pictures) << test.name;
    }
}

TEST(DamageSchedule, RestartComparesTheNextPicture) {
    DamageSchedule schedule;
    ASSERT_TRUE(schedule.compareNext());
    schedule.found(whole, picture);
    schedule.restart();
    EXPECT_TRUE(schedule.compareNext());
}

}  // namespace
}  // namespace sonorvale::testing
