// The renderer between a transport stream and fake display layers: which access units become
// samples, in which form, for which layers, and when the callbacks fire.

#include "student/video/video_renderer.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/access_units.hpp"
#include "tests/support/fake_video_sink.hpp"
#include "tests/support/manual_main_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
namespace {

namespace AU = AccessUnits;
using student::VideoRenderer;
using student::VideoSink;

// The muxer presents each access unit 9000 ticks after the clock value it is given.
constexpr std::uint64_t ptsLead = 9000;

class VideoRendererTest : public ::testing::Test {
  protected:
    VideoRendererTest() {
        renderer->onFirstFrame = [this] {
            ++firstFrames;
        };
        renderer->onFrameEnqueued = [this] {
            ++enqueuedFrames;
        };
    }

    void feed(const std::vector<Bytes>& nals, std::optional<std::uint64_t> pts = 0) {
        renderer->feed(AU::transportStream(nals, pts));
    }
    // A key frame with its parameter sets, as encoders send it.
    void feedKeyframe(std::uint8_t tag, std::uint8_t spsVariant = 0) {
        feed({AU::sps(spsVariant), AU::pps(), AU::idr(tag)});
    }
    void feedSlices(std::uint8_t from, std::uint8_t to) {
        for (int tag = from; tag <= to; ++tag) feed({AU::slice(static_cast<std::uint8_t>(tag))});
    }
    void attach(std::vector<std::shared_ptr<FakeVideoSink>> sinks) {
        renderer->attach({sinks.begin(), sinks.end()});
    }
    // Lets the decode queue finish what was fed and delivers everything to the main thread,
    // including work the main thread posts back to the queue.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            renderer->dumpLastFrame();
            main.pump();
        }
    }

    ManualMainQueue main;
    ScopedEnv noDump{"SONORVALE_DUMP_FRAME", std::nullopt};
    std::unique_ptr<VideoRenderer> renderer = std::make_unique<VideoRenderer>(main);
    std::shared_ptr<FakeVideoSink> first = std::make_shared<FakeVideoSink>();
    std::shared_ptr<FakeVideoSink> second = std::make_shared<FakeVideoSink>();
    int firstFrames = 0;
    int enqueuedFrames = 0;
};

// The tag byte of each sample's first slice, in order.
std::vector<int> tags(const FakeVideoSink& sink) {
    std::vector<int> result;
    for (const auto& sample : sink.samples) {
        const Bytes& data = sample->data;
        std::size_t at = 0;
        // Skip units that are not slices (an SEI) to the first slice.
        while (at + 5 < data.size() && (data[at + 4] & 0x1F) != 1 && (data[at + 4] & 0x1F) != 5) {
            at += 4 + (std::size_t{data[at]} << 24 | std::size_t{data[at + 1]} << 16 |
                       std::size_t{data[at + 2]} << 8 | data[at + 3]);
        }
        result.push_back(at + 5 < data.size() ? data[at + 5] : -1);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Which access units of a stream reach a layer attached from the start.

struct StreamCase {
    const char* name;
    std::vector<std::vector<Bytes>> accessUnits;
    std::vector<int> shownTags;
    // Per shown sample: samples with the same number share one format object, different
    // numbers mean the format was rebuilt in between.
    std::vector<int> formats;
};

void PrintTo(const StreamCase& test, std::ostream* out) {
    *out << test.name;
}

class RendererStreamTest : public VideoRendererTest,
                           public ::testing::WithParamInterface<StreamCase> {};

TEST_P(RendererStreamTest, ShowsFromKeyFramesOnly) {
    attach({first});
    for (const auto& nals : GetParam().accessUnits) feed(nals);
    settle();

    EXPECT_EQ(tags(*first), GetParam().shownTags);
    std::map<int, const student::VideoFormat*> formatOf;
    std::map<const student::VideoFormat*, int> numberOf;
    ASSERT_EQ(first->samples.size(), GetParam().formats.size());
    for (std::size_t i = 0; i < first->samples.size(); ++i) {
        const auto* format = first->samples[i]->format.get();
        ASSERT_NE(format, nullptr);
        auto [slot, fresh] = formatOf.emplace(GetParam().formats[i], format);
        EXPECT_EQ(slot->second, format) << "sample " << i << " should keep its format";
        auto [number, unseen] = numberOf.emplace(format, GetParam().formats[i]);
        EXPECT_EQ(number->second, GetParam().formats[i]) << "sample " << i << " needs a new format";
    }
    EXPECT_EQ(enqueuedFrames, static_cast<int>(GetParam().shownTags.size()));
    EXPECT_EQ(firstFrames, GetParam().shownTags.empty() ? 0 : 1);
}

const StreamCase streamCases[] = {
    {"SlicesBeforeTheFirstKeyFrameDropped",
     {{AU::slice(1)},
      {AU::sps(), AU::pps(), AU::slice(2)},
      {AU::sps(), AU::pps(), AU::idr(3)},
      {AU::slice(4)}},
     {3, 4},
     {0, 0}},
    {"RepeatedParameterSetsKeepTheFormat",
     {{AU::sps(), AU::pps(), AU::idr(1)},
      {AU::slice(2)},
      {AU::sps(), AU::pps(), AU::idr(3)},
      {AU::slice(4)}},
     {1, 2, 3, 4},
     {0, 0, 0, 0}},
    {"ChangedSPSRebuildsAndWaitsForTheNextKeyFrame",
     {{AU::sps(), AU::pps(), AU::idr(1)},
      {AU::slice(2)},
      {AU::sps(1), AU::slice(3)},
      {AU::slice(4)},
      {AU::idr(5)},
      {AU::slice(6)}},
     {1, 2, 5, 6},
     {0, 0, 1, 1}},
    {"ParameterSetsOnlyBuildTheFormat",
     {{AU::sps(), AU::pps()}, {AU::idr(1)}, {AU::slice(2)}},
     {1, 2},
     {0, 0}},
    {"NoParameterSetsNothingShown", {{AU::idr(1)}, {AU::slice(2)}}, {}, {}},
    {"UnusableSPSRetriedWithTheNextOne",
     {{{0x67, 0x42}, AU::pps(), AU::idr(1)}, {AU::slice(2)}, {AU::sps(), AU::pps(), AU::idr(3)}},
     {3},
     {0}},
};

INSTANTIATE_TEST_SUITE_P(Streams, RendererStreamTest, ::testing::ValuesIn(streamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The form of a sample.

TEST_F(VideoRendererTest, SampleIsLengthPrefixedWithoutDelimitersFillerOrParameterSets) {
    attach({first});
    feed({AU::delimiter(), AU::sps(), AU::pps(), AU::sei(), AU::idr(1, 300), AU::filler()}, 4500);
    settle();

    ASSERT_EQ(first->samples.size(), 1u);
    const auto& sample = *first->samples[0];
    EXPECT_EQ(sample.data, AU::avcc({AU::sei(), AU::idr(1, 300)}));
    EXPECT_EQ(sample.pts, 4500 + ptsLead);
    EXPECT_TRUE(sample.keyframe);
    EXPECT_TRUE(sample.displayImmediately);
    EXPECT_EQ(sample.format->sps(), AU::sps());
    EXPECT_EQ(sample.format->pps(), AU::pps());
}

TEST_F(VideoRendererTest, FrameWithoutTimeStampHasNoPresentationTime) {
    attach({first});
    feedKeyframe(1);
    feed({AU::slice(2)}, std::nullopt);
    settle();

    ASSERT_EQ(first->samples.size(), 2u);
    EXPECT_TRUE(first->samples[0]->pts.has_value());
    EXPECT_FALSE(first->samples[1]->pts.has_value());
}

// ---------------------------------------------------------------------------------------
// Attaching layers during a stream.

TEST_F(VideoRendererTest, LayerAttachedMidGOPGetsTheReplayAlone) {
    attach({first});
    feedKeyframe(1);
    feedSlices(2, 3);
    settle();
    ASSERT_EQ(firstFrames, 1);

    attach({first, second});
    settle();
    EXPECT_EQ(tags(*second), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tags(*first), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(firstFrames, 2);

    feedSlices(4, 4);
    settle();
    EXPECT_EQ(tags(*first), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(tags(*second), (std::vector<int>{1, 2, 3, 4}));
    // The replay is not a sample handed out: only the four fed frames count.
    EXPECT_EQ(enqueuedFrames, 4);
}

TEST_F(VideoRendererTest, LayerAttachedBeforeTheFirstPictureWaitsForTheStream) {
    attach({first});
    attach({first, second});
    feedKeyframe(1);
    settle();
    EXPECT_EQ(tags(*second), (std::vector<int>{1}));
    EXPECT_EQ(firstFrames, 1);
}

TEST_F(VideoRendererTest, DetachedStreamStillCountsFramesAndKeepsTheCache) {
    attach({first});
    feedKeyframe(1);
    attach({});
    feedSlices(2, 3);
    settle();
    EXPECT_EQ(tags(*first), (std::vector<int>{1}));
    EXPECT_EQ(enqueuedFrames, 3);

    attach({second});
    settle();
    EXPECT_EQ(tags(*second), (std::vector<int>{1, 2, 3}));
}

// How many slices follow the key frame, and how large they are, against the cache's limits.
struct CacheCase {
    const char* name;
    int slices;
    std::size_t sliceSize;
    bool replayed;
};

void PrintTo(const CacheCase& test, std::ostream* out) {
    *out << test.name;
}

class RendererCacheTest : public VideoRendererTest,
                          public ::testing::WithParamInterface<CacheCase> {};

TEST_P(RendererCacheTest, LateLayerGetsTheCacheOrEveryLayerWaits) {
    const CacheCase& test = GetParam();
    attach({first});
    feedKeyframe(0);
    for (int i = 1; i <= test.slices; ++i) {
        feed({AU::slice(static_cast<std::uint8_t>(i), test.sliceSize)});
    }
    // Large access units travel as unbounded PES, which end only when the next one starts;
    // a delimiter-only access unit ends the last one and shows nothing itself.
    feed({AU::delimiter()});
    settle();
    ASSERT_EQ(first->samples.size(), static_cast<std::size_t>(test.slices) + 1);

    attach({first, second});
    settle();
    if (test.replayed) {
        EXPECT_EQ(second->samples.size(), static_cast<std::size_t>(test.slices) + 1);
        EXPECT_EQ(firstFrames, 2);
        return;
    }
    EXPECT_TRUE(second->samples.empty());
    EXPECT_EQ(firstFrames, 1);

    // Everyone waits for the next key frame, which counts as a first picture again.
    feed({AU::slice(200)});
    feed({AU::idr(201)});
    settle();
    EXPECT_EQ(tags(*second), (std::vector<int>{201}));
    EXPECT_EQ(first->samples.size(), static_cast<std::size_t>(test.slices) + 2);
    EXPECT_EQ(firstFrames, 2);
}

// A slice of 5.5 MB: three of them pass the 16,000,000-byte limit, two do not.
constexpr std::size_t bigSlice = 5'500'000;

const CacheCase cacheCases[] = {
    {"SixHundredSamplesStillReplayed", 599, 8, true},
    {"SixHundredAndOneSamplesEmptyTheCache", 600, 8, false},
    {"BytesBelowTheLimitReplayed", 2, bigSlice, true},
    {"BytesOverTheLimitEmptyTheCache", 3, bigSlice, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, RendererCacheTest, ::testing::ValuesIn(cacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Failures, resets and the end of the renderer.

TEST_F(VideoRendererTest, FailedLayerIsFlushedAndTheStreamResumesAtTheNextKeyFrame) {
    attach({first, second});
    feedKeyframe(1);
    settle();
    first->state = VideoSink::Status::failed;

    feedSlices(2, 2);
    settle();
    EXPECT_EQ(first->flushes, 1);
    EXPECT_EQ(tags(*first), (std::vector<int>{1}));
    EXPECT_EQ(tags(*second), (std::vector<int>{1, 2}));

    // Waiting, with an empty cache: a layer attached now has nothing to replay.
    feedSlices(3, 3);
    auto third = std::make_shared<FakeVideoSink>();
    attach({first, second, third});
    feed({AU::idr(4)});
    feedSlices(5, 5);
    settle();
    EXPECT_EQ(tags(*first), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(tags(*second), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(tags(*third), (std::vector<int>{4, 5}));
}

TEST_F(VideoRendererTest, ResetClearsTheLayersAndForgetsTheParameterSets) {
    attach({first});
    feedKeyframe(1);
    settle();

    renderer->reset();
    feed({AU::idr(2)});
    feedKeyframe(3);
    settle();
    EXPECT_EQ(first->removals, 1);
    EXPECT_EQ(tags(*first), (std::vector<int>{1, 3}));
    EXPECT_EQ(firstFrames, 2);
}

TEST_F(VideoRendererTest, WithoutDumpPathNothingIsSaved) {
    attach({first});
    feedKeyframe(1);
    settle();
    auto [saved, errors] = renderer->dumpLastFrame();
    EXPECT_FALSE(saved);
    EXPECT_EQ(errors, 0);
}

TEST_F(VideoRendererTest, WorkPostedBeforeTheRendererEndsDoesNothingAfterIt) {
    attach({first});
    feedKeyframe(1);
    renderer->dumpLastFrame();  // the sample is now posted to the main thread
    renderer.reset();
    main.pump();
    EXPECT_TRUE(first->samples.empty());
    EXPECT_EQ(firstFrames, 0);
}

}  // namespace
}  // namespace sonorvale::testing
