#include "platform/TextRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <utility>

namespace kestrova {

namespace {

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
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix && *prefix) return prefix;
    return kDebianDataFolder;
}

bool TextRecognizer::modelAvailable() {
    struct stat st {};
    return ::stat((dataFolder() + "/eng.traineddata").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TextRecognizer::TextRecognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {
    singleThreaded();
    if (!modelAvailable()) return;
    ready_ = api_->Init(dataFolder().c_str(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready_) return;
    // Its notes ("Estimating resolution as …") are of no use to anyone reading our output.
    api_->SetVariable("debug_file", "/dev/null");
    // Tesseract's own inversion stays on: it reads a line again inverted when it is unsure of
    // it, so light windows on a dark desktop, dark windows on a light one and dark-theme windows
    // are read alike on the same page. (Inverting a mostly dark page as a whole made the light
    // windows on it unreadable; reading the page both ways cost twice as much and found no more
    // on real screenshots.)
    // Screenshots hold windows, columns and sidebars: let Tesseract find the blocks itself.
    api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer() {
    if (ready_) api_->End();
}

std::vector<std::string> TextRecognizer::lines(const QImage& grey, const std::function<bool()>& isCancelled) {
    std::vector<std::string> out;
    if (!ready_ || grey.isNull() || grey.format() != QImage::Format_Grayscale8) return out;
    if (isCancelled && isCancelled()) return out;
    singleThreaded();
    api_->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // A large picture takes seconds to read; the monitor lets a cancel stop it between words.
    tesseract::ETEXT_DESC monitor;
    if (isCancelled) {
        monitor.cancel = [](void* predicate, int) { return (*static_cast<const std::function<bool()>*>(predicate))(); };
        monitor.cancel_this = const_cast<std::function<bool()>*>(&isCancelled);
    }
    if (api_->Recognize(isCancelled ? &monitor : nullptr) == 0 && !(isCancelled && isCancelled())) {
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        std::string line;
        int lineHeight = 0;
        int lastRight = 0;
        auto endLine = [&] {
            if (!line.empty()) out.push_back(std::exchange(line, std::string()));
        };
        if (it) {
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    endLine();
                    int left = 0, top = 0, right = 0, bottom = 0;
                    it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                    lineHeight = bottom - top;
                }
                std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                // Tesseract reports blank "words" on empty stretches; they stand for nothing.
                if (!word || std::all_of(word.get(), word.get() + std::strlen(word.get()),
                                         [](unsigned char c) { return std::isspace(c); }))
                    continue;
                if (it->Confidence(tesseract::RIL_WORD) < kMinWordConfidence) {
                    // What stood on either side of an unreadable word need not belong together.
                    endLine();
                    continue;
                }
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
                if (!line.empty() && left - lastRight > kColumnGapInLineHeights * lineHeight) endLine();
                if (!line.empty()) line += ' ';
                line += word.get();
                lastRight = right;
            } while (it->Next(tesseract::RIL_WORD));
        }
        endLine();
    }
    api_->Clear();
    return out;
}

}  // namespace kestrova
