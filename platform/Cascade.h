// The Cascade platform layer: everything the program uses of the set-top
// box's SDK, on SDL2 (windowed, full-screen or headless).
#pragma once

#include "platform/CascadeApp.h"
#include "platform/CascadeBitmap.h"
#include "platform/CascadeButtonWidget.h"
#include "platform/CascadeColor.h"
#include "platform/CascadeFile.h"
#include "platform/CascadeFont.h"
#include "platform/CascadeGeometry.h"
#include "platform/CascadeInput.h"
#include "platform/CascadeJpegFile.h"
#include "platform/CascadeKeys.h"
#include "platform/CascadePictureWidget.h"
#include "platform/CascadeScreen.h"
#include "platform/CascadeSettings.h"
#include "platform/CascadeSpinnerWidget.h"
#include "platform/CascadeString.h"
#include "platform/CascadeTimer.h"
#include "platform/CascadeWindow.h"
#include "platform/VideoScaler.h"
