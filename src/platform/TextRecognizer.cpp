#include "platform/TextRecognizer.h"

#include <cstdlib>
#include <omp.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace kestrova {

namespace {

// Where Debian's tesseract-ocr-eng puts the model, and where Tesseract looks by default.
constexpr const char* kDebianDataFolder = "/usr/share/tesseract-ocr/5/tessdata";

void singleThreaded() {
    // The settings are per thread; the pool's threads are reused, so set them every time.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

// A dark-mode screenshot: most pixels darker than mid-grey (every 4th row and column sampled).
bool isMostlyDark(const QImage& grey) {
    int64_t dark = 0, all = 0;
    for (int y = 0; y < grey.height(); y += 4) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 4, ++all) dark += row[x] < 128;
    }
    return all > 0 && dark * 2 > all;
}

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
    // Tesseract would read every unsure line a second time inverted, for light text on dark;
    // lines() turns dark images into dark text on light itself, once per image.
    api_->SetVariable("tessedit_do_invert", "0");
    // Screenshots hold windows, columns and sidebars: let Tesseract find the blocks itself.
    api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer() {
    if (ready_) api_->End();
}

std::vector<std::string> TextRecognizer::lines(const QImage& grey) {
    std::vector<std::string> out;
    if (!ready_ || grey.isNull() || grey.format() != QImage::Format_Grayscale8) return out;
    singleThreaded();
    QImage page = grey;
    if (isMostlyDark(grey)) page.invertPixels();
    api_->SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    if (api_->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text) continue;
                std::string line(text.get());
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                out.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api_->Clear();
    return out;
}

}  // namespace kestrova
