// Main window (to be filled in).
#include "shell/form1.h"

Form1::Form1(Module1& m, platform::Platform& p, QWidget* parent) : QWidget(parent), m_(m), p_(p) {
    setWindowTitle(QStringLiteral("ころもん【ｋ－ｒｏｍｏ】 Ver1.34"));
}

Form1::~Form1() = default;

void Form1::Form_Load() {}
