// Start-up as the program does it once the command line is answered, until the main window's
// first paint: the application object, its names and translations, and the window.
#include "application.h"
#include "firstpaint.h"
#include "translations.h"
#include "unit1.h"

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    nameApplication();
    installTranslations(application);
    TForm1 Form1;
    QuitOnFirstPaint firstPaint;
    Form1.installEventFilter(&firstPaint);
    Form1.show();
    return application.exec();
}
