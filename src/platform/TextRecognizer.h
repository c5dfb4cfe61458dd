#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace kestrova {

// Reads the lines of text on an image with Tesseract's English LSTM model. Tesseract's library is
// loaded when the first recogniser is made, not when the program starts. Loading the model takes
// a moment, so one recogniser serves a whole folder, one image after another; it belongs to the
// thread that uses it. Tesseract's own OpenMP threads are turned off for that thread: on
// a busy machine they made one screenshot take a minute instead of about a second.
class TextRecognizer {
public:
    // Loads the English model from Tesseract's default data folder (or $TESSDATA_PREFIX).
    // Without Tesseract's library or the model the recogniser is not ready.
    TextRecognizer();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Whether Tesseract and the model loaded; without them lines() gives nothing.
    bool ready() const { return ready_; }

    // The text lines found on an 8-bit grey image, dark text on light and light text on dark
    // alike, in the order Tesseract reports them, words joined by single spaces. Words read with
    // low confidence are left out and a line is split where they stood or at a gap as wide as a
    // column's; empty when recognition fails. `isCancelled` is asked after each word read; once
    // it says so, recognition stops and the result is empty.
    std::vector<std::string> lines(const QImage& grey, const std::function<bool()>& isCancelled = {});

    // Whether the English model file is where the recogniser looks for it.
    static bool modelAvailable();
    // The folder the model is read from.
    static std::string dataFolder();

private:
    tesseract::TessBaseAPI* api_ = nullptr;  // owned
    bool ready_ = false;
};

}  // namespace kestrova
