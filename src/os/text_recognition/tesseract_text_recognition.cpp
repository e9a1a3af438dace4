#include "os/optional_module.h"
#include "os/text_recognition/text_recognition_module.h"

#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <utility>
#include <vector>

namespace tolva {

namespace {

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* engine) const {
        engine->End();
        delete engine;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The engine parallelises its network through the OpenMP runtime it links: a
// team of threads meeting at a barrier on every step of every line, which on a
// busy machine waits for all of them to be scheduled and makes a read several
// times slower than one thread alone. The runtime keeps the nesting limit per
// thread, so every reading thread sets it before each read; setting it once
// held only the first thread that read. Looked up, not linked: the runtime
// comes with the engine's library, if it was built with one.
void keepReadOnThisThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) {
        setLevels(0);
    }
}

// Loading a language set's models costs far more than reading a page, and the
// threads that read come and go (a thread pool's workers expire), so the
// engines are kept for the process, per language set, and lent to one thread at
// a time. A set that failed to load stays failed.
class EnginePool {
public:
    // An engine of one set, back in the pool when the lease ends; null when the
    // set cannot be loaded.
    class Lease {
    public:
        Lease(EnginePool& pool, QString languages, Engine engine)
            : pool_(pool), languages_(std::move(languages)), engine_(std::move(engine)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (engine_) {
                pool_.giveBack(languages_, std::move(engine_));
            }
        }
        tesseract::TessBaseAPI* get() const { return engine_.get(); }

    private:
        EnginePool& pool_;
        QString languages_;
        Engine engine_;
    };

    // Never destroyed: the engine's own caches are function statics made at its
    // first load, so they would be gone before this pool at exit.
    static EnginePool& shared() {
        static EnginePool* const pool = new EnginePool;
        return *pool;
    }

    Lease lend(const QString& languages) {
        {
            const std::lock_guard lock(mutex_);
            if (failed_.contains(languages)) {
                return Lease(*this, languages, nullptr);
            }
            if (auto idle = idle_.find(languages); idle != idle_.end() && !idle->second.empty()) {
                Engine engine = std::move(idle->second.back());
                idle->second.pop_back();
                return Lease(*this, languages, std::move(engine));
            }
        }
        // Loaded unlocked, so a slow set holds up no other read.
        Engine made = load(languages);
        if (!made) {
            const std::lock_guard lock(mutex_);
            failed_.insert(languages);
        }
        return Lease(*this, languages, std::move(made));
    }

private:
    static Engine load(const QString& languages) {
        Engine made(new tesseract::TessBaseAPI);
        // The engine's own diagnostics would go to stderr on every read.
        made->SetVariable("debug_file", "/dev/null");
        if (made->Init(nullptr, languages.toUtf8().constData()) != 0) {
            return nullptr;
        }
        // The engine's default reads the page as one block of text; its
        // command line analyses the layout first, which finds columns and
        // separate blocks and reads a page the way people expect.
        made->SetPageSegMode(tesseract::PSM_AUTO);
        return made;
    }

    void giveBack(const QString& languages, Engine engine) {
        const std::lock_guard lock(mutex_);
        idle_[languages].push_back(std::move(engine));
    }

    std::mutex mutex_;
    std::map<QString, std::vector<Engine>> idle_;
    std::set<QString> failed_;
};

// The resolution the engine's command line reads from a PNG of `image`: the
// file stores pixels per metre, read back rounded to whole dots per inch. None
// (0) leaves the engine to its own guess, as a file without one does.
int dotsPerInch(const QImage& image) {
    return int(image.dotsPerMeterY() / 39.37 + 0.5);
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// Reads with the engine the module links.
class TesseractTextRecognition final : public TextRecognitionModule {
public:
    QStringList installedLanguages() const override;
    std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image,
                                                        const QString& languages) const override;
};

QStringList TesseractTextRecognition::installedLanguages() const {
    QStringList languages;
    const EnginePool::Lease engine = EnginePool::shared().lend(QStringLiteral("eng"));
    if (!engine.get()) {
        return languages;
    }
    std::vector<std::string> available;
    engine.get()->GetAvailableLanguagesAsVector(&available);
    for (const std::string& language : available) {
        languages.append(QString::fromStdString(language));
    }
    languages.sort();
    return languages;
}

std::optional<QList<RecognizedLine>>
TesseractTextRecognition::recognizeLines(const QImage& image, const QString& languages) const {
    const EnginePool::Lease lease = EnginePool::shared().lend(languages);
    tesseract::TessBaseAPI* const engine = lease.get();
    if (!engine) {
        return std::nullopt;
    }
    QList<RecognizedLine> lines;
    if (image.isNull()) {
        return lines;
    }
    keepReadOnThisThread();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    engine->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    // After the image, which resets it.
    engine->SetSourceResolution(dotsPerInch(image));
    if (engine->Recognize(nullptr) != 0) {
        engine->Clear();
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> line(engine->GetIterator());
    if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const std::unique_ptr<char[], TextDeleter> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString trimmed = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            if (!trimmed.isEmpty()) {
                lines.append({trimmed, line->Confidence(tesseract::RIL_TEXTLINE) / 100.0});
            }
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return lines;
}

} // namespace

} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::TesseractTextRecognition)
