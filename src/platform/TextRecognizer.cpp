#include "platform/TextRecognizer.h"

#include "platform/SharedLibrary.h"
#include "platform/SystemPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <omp.h>
#include <optional>
#include <sys/stat.h>
#include <tesseract/capi.h>
#include <utility>

namespace kestrova {

namespace {

// Tesseract is opened on first use, not linked: with its image libraries it is some 45 shared
// libraries that every other process of ours would load and relocate at start for nothing. Its
// C interface is the part with plain C names to look up; the header gives the types.
struct TesseractFunctions {
    decltype(&TessBaseAPICreate) create;
    decltype(&TessBaseAPIDelete) destroy;
    decltype(&TessBaseAPIInit2) init;
    decltype(&TessBaseAPIEnd) end;
    decltype(&TessBaseAPISetVariable) setVariable;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode;
    decltype(&TessBaseAPISetImage) setImage;
    decltype(&TessBaseAPIRecognize) recognize;
    decltype(&TessBaseAPIClear) clear;
    decltype(&TessBaseAPIGetIterator) iterator;
    decltype(&TessMonitorCreate) monitorCreate;
    decltype(&TessMonitorDelete) monitorDelete;
    decltype(&TessMonitorSetCancelFunc) monitorSetCancelFunc;
    decltype(&TessMonitorSetCancelThis) monitorSetCancelThis;
    decltype(&TessResultIteratorGetPageIterator) pageIterator;
    decltype(&TessPageIteratorIsAtBeginningOf) isAtBeginningOf;
    decltype(&TessPageIteratorBoundingBox) boundingBox;
    decltype(&TessResultIteratorGetUTF8Text) utf8Text;
    decltype(&TessDeleteText) deleteText;
    decltype(&TessResultIteratorConfidence) confidence;
    decltype(&TessResultIteratorNext) next;
    decltype(&TessResultIteratorDelete) iteratorDelete;
};

// The functions, or null when the library or one of them is missing. Loaded once, by the first
// recogniser made on any thread.
const TesseractFunctions* tesseractFunctions() {
    return SharedLibrary::loadOnce<TesseractFunctions>(KESTROVA_TESSERACT_SONAME, [](SharedLibrary& library, TesseractFunctions& f) {
        library.resolve(f.create, "TessBaseAPICreate");
        library.resolve(f.destroy, "TessBaseAPIDelete");
        library.resolve(f.init, "TessBaseAPIInit2");
        library.resolve(f.end, "TessBaseAPIEnd");
        library.resolve(f.setVariable, "TessBaseAPISetVariable");
        library.resolve(f.setPageSegMode, "TessBaseAPISetPageSegMode");
        library.resolve(f.setImage, "TessBaseAPISetImage");
        library.resolve(f.recognize, "TessBaseAPIRecognize");
        library.resolve(f.clear, "TessBaseAPIClear");
        library.resolve(f.iterator, "TessBaseAPIGetIterator");
        library.resolve(f.monitorCreate, "TessMonitorCreate");
        library.resolve(f.monitorDelete, "TessMonitorDelete");
        library.resolve(f.monitorSetCancelFunc, "TessMonitorSetCancelFunc");
        library.resolve(f.monitorSetCancelThis, "TessMonitorSetCancelThis");
        library.resolve(f.pageIterator, "TessResultIteratorGetPageIterator");
        library.resolve(f.isAtBeginningOf, "TessPageIteratorIsAtBeginningOf");
        library.resolve(f.boundingBox, "TessPageIteratorBoundingBox");
        library.resolve(f.utf8Text, "TessResultIteratorGetUTF8Text");
        library.resolve(f.deleteText, "TessDeleteText");
        library.resolve(f.confidence, "TessResultIteratorConfidence");
        library.resolve(f.next, "TessResultIteratorNext");
        library.resolve(f.iteratorDelete, "TessResultIteratorDelete");
    });
}

// Where Debian's tesseract-ocr-eng puts the model, and where Tesseract looks by default.
constexpr const char* kDebianDataFolder = "/usr/share/tesseract-ocr/5/tessdata";

void singleThreaded() {
    // The settings are per thread; the pool's threads are reused, so set them every time.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

// Words Tesseract is less sure of than this are dropped. On a page of mixed polarity a text line
// may run from a window Tesseract reads into one it cannot (or into a picture), and the part it
// cannot read comes out as nonsense words of low confidence (0 to 50); real words on screenshots
// score 75 to 97.
constexpr float kMinWordConfidence = 60.0f;

// A gap wider than this many line heights ends a line: the words either side of it stand in
// different columns or windows (a terminal beside an editor), or are a header's separate items.
constexpr int kColumnGapInLineHeights = 2;

}  // namespace

std::string TextRecognizer::dataFolder() {
    const std::optional<std::string> prefix = SystemPaths::variable("TESSDATA_PREFIX");
    if (prefix && !prefix->empty()) return *prefix;
    return kDebianDataFolder;
}

bool TextRecognizer::modelAvailable() {
    struct stat st {};
    return ::stat((dataFolder() + "/eng.traineddata").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TextRecognizer::TextRecognizer() {
    singleThreaded();
    if (!modelAvailable()) return;
    const TesseractFunctions* tess = tesseractFunctions();
    if (!tess) return;
    api_ = tess->create();
    if (!api_) return;
    ready_ = tess->init(api_, dataFolder().c_str(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready_) return;
    // Its notes ("Estimating resolution as …") are of no use to anyone reading our output.
    tess->setVariable(api_, "debug_file", "/dev/null");
    // Tesseract's own inversion stays on: it reads a line again inverted when it is unsure of
    // it, so light windows on a dark desktop, dark windows on a light one and dark-theme windows
    // are read alike on the same page. (Inverting a mostly dark page as a whole made the light
    // windows on it unreadable; reading the page both ways cost twice as much and found no more
    // on real screenshots.)
    // Screenshots hold windows, columns and sidebars: let Tesseract find the blocks itself.
    tess->setPageSegMode(api_, tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer() {
    if (!api_) return;
    const TesseractFunctions* tess = tesseractFunctions();
    if (ready_) tess->end(api_);
    tess->destroy(api_);
}

std::vector<std::string> TextRecognizer::lines(const QImage& grey, const std::function<bool()>& isCancelled) {
    std::vector<std::string> out;
    if (!ready_ || grey.isNull() || grey.format() != QImage::Format_Grayscale8) return out;
    if (isCancelled && isCancelled()) return out;
    singleThreaded();
    const TesseractFunctions* tess = tesseractFunctions();
    tess->setImage(api_, grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // A large picture takes seconds to read; the monitor lets a cancel stop it between words.
    const std::unique_ptr<ETEXT_DESC, decltype(tess->monitorDelete)> monitor(isCancelled ? tess->monitorCreate() : nullptr,
                                                                           tess->monitorDelete);
    if (monitor) {
        tess->monitorSetCancelFunc(monitor.get(), [](void* predicate, int) {
            return (*static_cast<const std::function<bool()>*>(predicate))();
        });
        tess->monitorSetCancelThis(monitor.get(), const_cast<std::function<bool()>*>(&isCancelled));
    }
    if (tess->recognize(api_, monitor.get()) == 0 && !(isCancelled && isCancelled())) {
        const std::unique_ptr<TessResultIterator, decltype(tess->iteratorDelete)> it(tess->iterator(api_),
                                                                                    tess->iteratorDelete);
        const TessPageIterator* page = it ? tess->pageIterator(it.get()) : nullptr;
        std::string line;
        int lineHeight = 0;
        int lastRight = 0;
        auto endLine = [&] {
            if (!line.empty()) out.push_back(std::exchange(line, std::string()));
        };
        if (it) {
            do {
                if (tess->isAtBeginningOf(page, tesseract::RIL_TEXTLINE)) {
                    endLine();
                    int left = 0, top = 0, right = 0, bottom = 0;
                    tess->boundingBox(page, tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                    lineHeight = bottom - top;
                }
                const std::unique_ptr<char, decltype(tess->deleteText)> word(tess->utf8Text(it.get(), tesseract::RIL_WORD),
                                                                             tess->deleteText);
                // Tesseract reports blank "words" on empty stretches; they stand for nothing.
                if (!word || std::all_of(word.get(), word.get() + std::strlen(word.get()),
                                         [](unsigned char c) { return std::isspace(c); }))
                    continue;
                if (tess->confidence(it.get(), tesseract::RIL_WORD) < kMinWordConfidence) {
                    // What stood on either side of an unreadable word need not belong together.
                    endLine();
                    continue;
                }
                int left = 0, top = 0, right = 0, bottom = 0;
                tess->boundingBox(page, tesseract::RIL_WORD, &left, &top, &right, &bottom);
                if (!line.empty() && left - lastRight > kColumnGapInLineHeights * lineHeight) endLine();
                if (!line.empty()) line += ' ';
                line += word.get();
                lastRight = right;
            } while (tess->next(it.get(), tesseract::RIL_WORD));
        }
        endLine();
    }
    tess->clear(api_);
    return out;
}

}  // namespace kestrova
