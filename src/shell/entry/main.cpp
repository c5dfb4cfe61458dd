#include "shell/KestrovaApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    kestrova::KestrovaApp app;
    app.showWindow();
    return application.exec();
}
