// Entry of the Corvana program.
#include "corvana_app.h"

#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: the browser engine's own mismatched sized deletes
// and the blocks it keeps until the process ends are not this program's.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" __attribute__((used, visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

int main(int argc, char **argv)
{
    // Decided before any window or thread exists.
    const StartMode mode = CCorvanaApp::startMode(argc, argv);
    if (mode == StartMode::Refused)
        return 1;
    switch (CCorvanaApp::claimInstance()) {
    case InstanceClaim::Running:
        if (mode == StartMode::Extension)
            return CCorvanaApp::pokeRunningInstance() ? 0 : 1;
        return 0;
    case InstanceClaim::Failed:
        return 1;
    case InstanceClaim::First:
        break;
    }
    // The browser views share the OpenGL contexts of the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    CCorvanaApp app;
    return app.run(mode == StartMode::Extension);
}
