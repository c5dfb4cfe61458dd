// Writes the application's logo as the PNG icons a desktop's menus and docks look up, drawn by
// the same code as the window icon, so the two never differ:
//   kestrova-icon-render OUTPUT_DIR SIZE...   ->   OUTPUT_DIR/<SIZE>x<SIZE>/apps/kestrova.png
// Run at build time; the install rules copy the result into the hicolor icon theme.
#include "widgets/BrandMark.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kestrova-icon-render OUTPUT_DIR SIZE...\n", stderr);
        return 2;
    }
    // Drawing needs no screen: the build may run where there is none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "kestrova-icon-render: not an icon size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(folder) || !kestrova::BrandMark::image(size).save(folder + QStringLiteral("/kestrova.png"))) {
            std::fprintf(stderr, "kestrova-icon-render: cannot write the %dx%d icon in %s\n", size, size, argv[1]);
            return 1;
        }
    }
    return 0;
}
