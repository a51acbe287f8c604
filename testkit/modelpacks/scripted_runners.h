/*
 * Lets tests script model runners. Each runner hands every prediction to its AnswerScript, which
 * plays back queued outputs or errors in order and counts calls. The provider's four Makers count
 * each make call and record its configuration. A Maker then throws the scripted error, throws
 * modelUnavailable when no runner is set, or returns its one runner. The quality runner also
 * records the shape of array inputs and calls optional hooks with each input.
 */
#pragma once
// Runners and a provider that play back what a test scripts: outputs or errors per call, and
// counts of every call.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "mlcore/ai_model_provider.h"

namespace tvx::testkit {

// One scripted answer: an output, or an error to throw.
struct ScriptedAnswer {
    // value leaves error null and failure leaves output empty. next rethrows error when it is set
    // and otherwise returns output.
    std::optional<MLMultiArray> output;
    std::exception_ptr error;
    static ScriptedAnswer value(MLMultiArray a) { return {std::move(a), nullptr}; }
    template <class E>
    static ScriptedAnswer failure(E e) {
        return {std::nullopt, std::make_exception_ptr(std::move(e))};
    }
};

// Answers in order; the last answer given repeats until a new one is pushed.
class AnswerScript {
public:
    // Once the last answer has been given and is repeating, pushing drops it so the new answer
    // comes next. For example: push A, next gives A, next gives A again, push B, next gives B.
    void push(ScriptedAnswer a) {
        if (lastGiven_) {
            answers_.pop_front();
            lastGiven_ = false;
        }
        answers_.push_back(std::move(a));
    }
    MLMultiArray next() {
        // Calls are counted before anything can throw, so an empty script and scripted errors
        // count too.
        ++calls_;
        if (answers_.empty()) throw std::runtime_error("no scripted answer");
        ScriptedAnswer a = answers_.front();
        // The final answer stays in the queue, so a scripted error repeats just as an output does.
        if (answers_.size() > 1)
            answers_.pop_front();
        else
            lastGiven_ = true;
        if (a.error) std::rethrow_exception(a.error);
        return *a.output;
    }
    int calls() const { return calls_; }

private:
    std::deque<ScriptedAnswer> answers_;
    bool lastGiven_ = false;
    int calls_ = 0;
};

class ScriptedDetectionRunner final : public DocumentDetectionModelRunner {
public:
    MLMultiArray predict(const platform::PixelBuffer&) override { return script.next(); }
    AnswerScript script;
};

class ScriptedQualityRunner final : public DocumentQualityModelRunner {
public:
    explicit ScriptedQualityRunner(DocumentQualityModelInputType type) : type_(type) {}
    DocumentQualityModelInputType inputType() const override { return type_; }
    MLMultiArray predict(const MLMultiArray& input) override {
        // Only the overload matching the runner's input type is scripted. The other overload goes
        // to the base class without counting or calling hooks.
        if (type_ != DocumentQualityModelInputType::normalizedMultiArray224)
            return DocumentQualityModelRunner::predict(input);
        // The shape is recorded and onArray is called before the script answers, so both happen
        // even when the scripted answer is an error.
        lastArrayShape = input.shape();
        if (onArray) onArray(input);
        return script.next();
    }
    MLMultiArray predict(const platform::PixelBuffer& image) override {
        if (type_ != DocumentQualityModelInputType::pixelBufferImage320)
            return DocumentQualityModelRunner::predict(image);
        if (onImage) onImage(image);
        return script.next();
    }
    AnswerScript script;
    std::vector<std::int64_t> lastArrayShape;
    std::function<void(const MLMultiArray&)> onArray;
    std::function<void(const platform::PixelBuffer&)> onImage;

private:
    DocumentQualityModelInputType type_;
};

class ScriptedFaceMaskRunner final : public FaceMaskModelRunner {
public:
    MLMultiArray predict(const platform::PixelBuffer&) override { return script.next(); }
    AnswerScript script;
};

class ScriptedFaceBlurRunner final : public FaceBlurModelRunner {
public:
    MLMultiArray predict(const MLMultiArray&) override { return script.next(); }
    AnswerScript script;
};

// A provider whose runner-making calls return the given runners or throw the scripted errors.
class ScriptedAIModelProvider final : public AIModelProvider {
public:
    template <class R>
    struct Maker {
        std::shared_ptr<R> runner;
        std::exception_ptr error;  // thrown instead when set
        int calls = 0;
        std::vector<MLModelConfiguration> configurations;
        std::mutex mutex;  // several processors may make their runners at once, each on its queue
        // The mutex covers only the count and the recorded configurations. error is checked before
        // runner, so a set error wins, and a call that throws is still counted and recorded.
        std::shared_ptr<R> make(const MLModelConfiguration& c) {
            {
                std::lock_guard lock(mutex);
                ++calls;
                configurations.push_back(c);
            }
            if (error) std::rethrow_exception(error);
            if (!runner) throw AIModelProviderError::modelUnavailable("not scripted");
            // Every call returns the same runner object, so its script and counts are shared by
            // everything that made it.
            return runner;
        }
    };

    std::shared_ptr<DocumentDetectionModelRunner> makeDocumentDetectionRunner(const MLModelConfiguration& c) override {
        return detection.make(c);
    }
    std::shared_ptr<DocumentQualityModelRunner> makeDocumentQualityRunner(const MLModelConfiguration& c) override {
        return quality.make(c);
    }
    std::shared_ptr<FaceMaskModelRunner> makeFaceMaskRunner(const MLModelConfiguration& c) override {
        return faceMask.make(c);
    }
    std::shared_ptr<FaceBlurModelRunner> makeFaceBlurRunner(const MLModelConfiguration& c) override {
        return faceBlur.make(c);
    }

    Maker<DocumentDetectionModelRunner> detection;
    Maker<DocumentQualityModelRunner> quality;
    Maker<FaceMaskModelRunner> faceMask;
    Maker<FaceBlurModelRunner> faceBlur;
};

}  // namespace tvx::testkit
