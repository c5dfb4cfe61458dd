#include "state/foldersearch/FolderSearchNames.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace kestrova {

std::string FolderSearchNames::fold(std::string_view rawName) {
    const bool ascii = std::all_of(rawName.begin(), rawName.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (!ascii) return fold(QFile::decodeName(QByteArray(rawName.data(), qsizetype(rawName.size()))));
    std::string out(rawName);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string FolderSearchNames::fold(const QString& text) {
    return text.toLower().toStdString();
}

FolderSearchNames FolderSearchNames::build(const FileNode* root) {
    FolderSearchNames names;
    if (!root) return names;
    const size_t expected = size_t(std::max<int64_t>(0, root->fileCount() + root->directoryCount()));
    names.starts_.reserve(expected);
    names.lengths_.reserve(expected);
    names.buffer_.reserve(expected * 16);
    // Ids are dense; names are appended in walk order and found again through their start.
    std::vector<const FileNode*> stack{root};
    while (!stack.empty()) {
        const FileNode* n = stack.back();
        stack.pop_back();
        const auto id = size_t(n->id());
        if (id >= names.lengths_.size()) {
            names.starts_.resize(id + 1, 0);
            names.lengths_.resize(id + 1, 0);
        }
        const std::string_view raw = n->name();
        const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (unsigned char)c < 0x80; });
        const size_t start = names.buffer_.size();
        if (ascii) {
            names.buffer_.append(raw);
            for (size_t i = start; i < names.buffer_.size(); ++i) {
                char& c = names.buffer_[i];
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            }
        } else {
            names.buffer_.append(fold(raw));
        }
        const size_t length = std::min<size_t>(names.buffer_.size() - start, std::numeric_limits<uint16_t>::max());
        names.starts_[id] = uint32_t(start);
        names.lengths_[id] = uint16_t(length);
        for (const FileNode* c : n->children()) stack.push_back(c);
    }
    names.buffer_.shrink_to_fit();
    return names;
}

size_t FolderSearchNames::memoryBytes() const {
    return buffer_.capacity() + starts_.capacity() * sizeof(uint32_t) + lengths_.capacity() * sizeof(uint16_t);
}

}  // namespace kestrova
