#!/usr/bin/env python3
"""Writes the interface language documents from one table.

Each row of TEXTS is (section, key, English, Russian), so the two documents
always hold the same sections and keys. The program reads the documents
from the bundle's Contents/Resources, where the build copies resources/.
Files are UTF-8 with a byte-order mark and CR LF line ends, the form the
program writes its own settings in.

Later windows add their sections to the table; keys stay unique within a
section.

Run from the checkout: python3 tools/gen_language_docs.py [output folder]
The folder defaults to resources/; commit English.ini and Russian.ini.
"""

import os
import sys

LANGUAGES = ("English", "Russian")

TEXTS = [
    # The program's name and the texts many windows share.
    ("Common", "ProgName", "ZYL Video Converter", "ZYL Видеоконвертер"),
    ("Common", "BtnOK", "OK", "OK"),
    ("Common", "BtnCancel", "Cancel", "Отмена"),
    ("Common", "BtnClose", "Close", "Закрыть"),
    ("Common", "BtnContinue", "Continue", "Продолжить"),
    ("Common", "BtnYes", "Yes", "Да"),
    ("Common", "BtnNo", "No", "Нет"),
    ("Common", "BtnNew", "New Task", "Новая задача"),
    ("Common", "BtnAddFile", "Add file", "Добавить файл"),
    ("Common", "BtnStart", "Start", "Старт"),
    ("Common", "BtnStop", "Stop", "Стоп"),
    ("Common", "BtnPaused", "Paused", "Пауза"),
    ("Common", "BtnResume", "Resume", "Продолжить"),
    ("Common", "BtnTerminate", "Terminate", "Прервать"),
    ("Common", "BtnShowTasks", "Show Tasks", "Показать задачи"),
    ("Common", "TaskList", "Task List", "Список задач"),
    ("Common", "ShowFinishedTasks", "Show Finished", "Показать завершённые"),
    ("Common", "HideFinishedTasks", "Hide Finished", "Скрыть завершённые"),
    ("Common", "ShowInFinder", "Show in Folder", "Показать в папке"),
    ("Common", "Resolution", "Resolution", "Разрешение"),
    ("Common", "MoreFiles_Header", "and ## file(-s)", "и ещё ## файл(-ов)"),
    ("Common", "BtnOk", "OK", "OK"),
    ("Common", "Bitrate", "Bitrate (kbit/s)", "Битрейт (кбит/с)"),
    ("Common", "Recommended", "(recommended)", "(рекомендуется)"),
    ("Common", "Quality", "Quality", "Качество"),
    ("Common", "Milliseconds1", "ms", "мс"),
    ("Common", "Seconds1", "s", "с"),
    # The colour dialog's OK and Cancel, shown without hot keys.
    ("Common", "BtnOK_nohotkey", "Ok", "OK"),
    ("Common", "BtnCancel_nohotkey", "Cancel", "Отмена"),
    # Message captions and texts, and the filter captions of file dialogs.
    ("Messages", "Caption_Confirm", "Confirmation", "Подтверждение"),
    ("Messages", "Caption_Info", "Information", "Информация"),
    ("Messages", "Caption_Error", "Error", "Ошибка"),
    ("Messages", "CreatingEncodingWAV", "Creating the WAV file", "Создание файла WAV"),
    ("Messages", "CreatingEncodingMP3", "Creating the MP3 file", "Создание файла MP3"),
    # The audio export.
    ("Messages", "SaveDialogWAV", "WAV Audio", "Аудио WAV"),
    ("Messages", "SaveDialogMP3", "MP3 Audio", "Аудио MP3"),
    ("Messages", "AudioExportFailed", "The audio could not be exported; an existing file was kept:",
     "Не удалось экспортировать звук; существующий файл сохранён:"),
    ("Messages", "OpenDialogAllFiles", "All Files", "Все файлы"),
    ("Messages", "OpenDialogImages", "Graphic Files", "Изображения"),
    ("Messages", "OpenDialogAudio", "Audio Files", "Аудиофайлы"),
    ("Messages", "OpenDialogVideo", "Video Files", "Видеофайлы"),
    ("Messages", "OpenDialogAllFormats", "All Supported", "Все поддерживаемые"),
    ("Messages", "OpenDialogEffects", "Effect Files", "Файлы эффектов"),
    ("Messages", "OpenDialogApplicationFiles", "Applications", "Приложения"),
    ("Messages", "OpenDialogColorProfiles", "Color Profiles", "Цветовые профили"),
    ("Messages", "SaveDialogZip", "Zip archives", "Zip-архивы"),
    ("Messages", "SaveDialogZyl", "Mirovane Projects", "Проекты Mirovane"),
    ("Messages", "SaveDialogScr", "ScreenSavers", "Хранители экрана"),
    ("Messages", "SaveDialogZlshow", "ZYL Orbis Show", "Шоу ZYL Orbis"),
    ("Messages", "OutputPlay", "Play", "Воспроизвести"),
    ("Messages", "OutputExplorer", "Show in File Manager", "Показать в файловом менеджере"),
    ("Messages", "OutputFileDelete", "Delete File", "Удалить файл"),
    ("Messages", "CantCreatePreview1a", "Cannot write the file", "Не удаётся записать файл"),
    ("Messages", "CantCreatePreview1b", "It may be open in another program.",
     "Возможно, он открыт в другой программе."),
    ("Messages", "CantCreatePreview1c", "Close it and try again.", "Закройте его и повторите попытку."),
    ("Messages", "Button_Yes", "Yes", "Да"),
    ("Messages", "Button_No", "No", "Нет"),
    ("Messages", "ConfirmReplace", "The file exists already. Do you want to replace it?",
     "Файл уже существует. Заменить его?"),
    ("Messages", "OutputFolderMissing", "The output folder does not exist:",
     "Папка для выходного файла не существует:"),
    ("Messages", "OutputIsSource", "The output would replace a video being converted:",
     "Выходной файл заменил бы конвертируемое видео:"),
    ("Messages", "NoPresetForConvert", "No preset is loaded, so nothing can be converted.",
     "Предустановка не загружена, конвертировать нечего."),
    ("Messages", "UnreadableSources", "These files cannot be read and are left out:",
     "Эти файлы не читаются и будут пропущены:"),
    ("Messages", "TaskNotSaved", "The task could not be saved:", "Не удалось сохранить задачу:"),
    # The captions of the preset properties (the presets' "caption" and
    # "measure" attributes name them).
    ("Property", "Resolution", "Resolution", "Разрешение"),
    ("Property", "PropResolution", "Resolution", "Разрешение"),
    ("Property", "PropTrimming", "Trimming", "Обрезка"),
    ("Property", "PropStartTime", "Start", "Начало"),
    ("Property", "PropDuration", "Duration", "Длительность"),
    ("Property", "PropEndTime", "End", "Конец"),
    ("Property", "PropTrim", "Trim", "Обрезка"),
    ("Property", "PropFitMode", "Fit", "Размещение"),
    ("Property", "PropFitModeFit", "Fit into the frame", "Вписать в кадр"),
    ("Property", "PropFitModeFill", "Fill the frame", "Заполнить кадр"),
    ("Property", "PropVolume", "Volume", "Громкость"),
    ("Property", "UnitPercent", "%", "%"),
    ("Property", "PropMute", "Mute the sound", "Без звука"),
    ("Property", "PropMuteOff", "Sound on", "Звук включён"),
    ("Property", "PropMuteOn", "Sound off", "Звук выключен"),
    ("Property", "PropBackColor", "Background colour", "Цвет фона"),
    # The converter window: the file strip's hint, the status bar, and the
    # entries of the resolution list (keyed by their values).
    ("MainForm", "Label_DropHere", "Add Video File", "Добавьте видеофайл"),
    ("StatusBar", "Status_SelectCountN", "File ## from ##", "Файл ## из ##"),
    ("StatusBar", "Status_SelectCount", "Selected ## from ##", "Выбрано ## из ##"),
    ("StatusBar", "Status_Unknown", "Unknown", "Неизвестно"),
    ("VideoOutput", "Auto", "Auto", "Авто"),
    ("VideoOutput", "800x600", "800x600", "800x600"),
    ("VideoOutput", "1024x768", "1024x768", "1024x768"),
    ("VideoOutput", "1280x720", "1280x720", "1280x720"),
    ("VideoOutput", "1280x960", "1280x960", "1280x960"),
    ("VideoOutput", "1440x1080", "1440x1080", "1440x1080"),
    ("VideoOutput", "1920x1080", "1920x1080", "1920x1080"),
    ("VideoOutput", "3840x2160", "3840x2160", "3840x2160"),
    ("VideoOutput", "Custom", "Custom", "Другое"),
    # The encoder window: the window captions of the output kinds, its
    # buttons, rows and questions.
    ("VideoOutput", "HDFormCaption", "Video", "Видео"),
    ("VideoOutput", "AVIFormCaption", "AVI video", "Видео AVI"),
    ("VideoOutput", "MobileFormCaption", "Mobile video", "Видео для мобильных"),
    ("VideoOutput", "YoutubeFormCaption", "Upload", "Загрузка"),
    ("VideoOutput", "HTML5FormCaption", "HTML5 video", "Видео HTML5"),
    ("VideoOutput", "BluRayFormCaption", "Disc", "Диск"),
    ("VideoOutput", "BtnResume", "Resume", "Продолжить"),
    ("VideoOutput", "BtnPlay", "Play", "Воспроизвести"),
    ("VideoOutput", "TimeElapsed", "Elapsed", "Прошло"),
    ("VideoOutput", "TimeRemaining", "Remaining", "Осталось"),
    ("VideoOutput", "FPS", "FPS", "к/с"),
    ("VideoOutput", "ProgressLabel", "Progress", "Прогресс"),
    ("VideoOutput", "ProgressLabel2", "Uploading", "Загрузка"),
    ("VideoOutput", "ProgressLabel3", "Writing the disc", "Запись диска"),
    ("VideoOutput", "ProgressLabel4", "Analysing", "Анализ"),
    ("VideoOutput", "TotalProgress", "Total", "Всего"),
    ("VideoOutput", "HTMLHelp", "Paste this into your page:", "Вставьте это в свою страницу:"),
    ("VideoOutput", "NoHWLongText",
     "Hardware encoding is not available; the video is encoded in software, which takes longer.",
     "Аппаратное кодирование недоступно; видео кодируется программно, это дольше."),
    ("VideoOutput", "MessageBoxCancelCaption", "Cancel the conversion", "Отмена конвертации"),
    ("VideoOutput", "MessageBoxCancelText", "Do you want to stop the conversion?", "Остановить конвертацию?"),
    # The encoder options dialog.
    ("VideoOutput", "TrimFormCaption", "Trim video", "Обрезка видео"),
    ("VideoOutput", "Preview", "Preview", "Предпросмотр"),
    ("VideoOutput", "QualityHigh", "High quality", "Высокое качество"),
    ("VideoOutput", "QualityMedium", "Medium quality", "Среднее качество"),
    ("VideoOutput", "QualityLow", "Low quality", "Низкое качество"),
    ("VideoOutput", "NormalCodec", "Normal compression", "Обычное сжатие"),
    ("VideoOutput", "LowCompressionCodec", "Low compression", "Слабое сжатие"),
    ("VideoOutput", "NoBlur", "No motion blur", "Без размытия движения"),
    ("VideoOutput", "NormalBlur", "Normal motion blur", "Обычное размытие движения"),
    ("VideoOutput", "HighBlur", "Strong motion blur", "Сильное размытие движения"),
    ("VideoOutput", "PanScanYes", "Fill the frame", "Заполнить кадр"),
    ("VideoOutput", "PanScanNo", "Fit into the frame", "Вписать в кадр"),
    ("VideoOutput", "GroupPreset", "Preset", "Предустановка"),
    ("VideoOutput", "GroupFN", "Output file", "Выходной файл"),
    ("VideoOutput", "GroupVideo", "Video", "Видео"),
    ("VideoOutput", "GroupAudio", "Audio", "Звук"),
    ("VideoOutput", "LossLessCheck", "Lossless", "Без потерь"),
    ("VideoOutput", "LossLessEncHint", "Lossless video keeps every detail but makes very large files.",
     "Видео без потерь сохраняет все детали, но файлы получаются очень большими."),
    ("VideoOutput", "CheckBoxMotionBlur", "Motion blur", "Размытие движения"),
    ("VideoOutput", "CheckBoxHWEnc", "Hardware encoding", "Аппаратное кодирование"),
    ("VideoOutput", "CheckBoxHWEncHint", "Encodes on the graphics card where the system offers it.",
     "Кодирует на видеокарте, если система это поддерживает."),
    ("VideoOutput", "ShowCustom", "Show custom settings", "Показать свои настройки"),
    ("VideoOutput", "HideCustom", "Hide custom settings", "Скрыть свои настройки"),
    ("VideoOutput", "Width", "Width", "Ширина"),
    ("VideoOutput", "Height", "Height", "Высота"),
    ("VideoOutput", "Mode", "Mode", "Режим"),
    ("VideoOutput", "Quality", "Quality", "Качество"),
    ("VideoOutput", "Samplerate", "Sample rate", "Частота"),
    ("VideoOutput", "MotionFreq", "Frames", "Кадры"),
    ("VideoOutput", "MotionDecay", "Decay", "Затухание"),
    ("VideoOutput", "HDText1", "The video is written as an MP4 file", "Видео записывается в файл MP4"),
    ("VideoOutput", "AVIText1", "The video is written as an AVI file", "Видео записывается в файл AVI"),
    ("VideoOutput", "MobileText1", "The video is written for phones and tablets",
     "Видео записывается для телефонов и планшетов"),
    ("VideoOutput", "MobileText2", "It plays on most phones.", "Оно воспроизводится на большинстве телефонов."),
    ("VideoOutput", "HDText2", "It plays in", "Его воспроизводят"),
    ("VideoOutput", "VLC", "VLC", "VLC"),
    ("VideoOutput", "SecondPlayer", "mpv", "mpv"),
    ("VideoOutput", "HDText3", "and most other players", "и большинство других проигрывателей"),
    ("VideoOutput", "Preset_HD", "HD", "HD"),
    ("VideoOutput", "Preset_FullHD", "Full HD", "Full HD"),
    ("VideoOutput", "Preset_UHD", "4K Ultra HD", "4K Ultra HD"),
    ("Task", "Finished", "Finished", "Завершено"),
    ("Task", "Skipped", "Skipped", "Пропущено"),
    ("Task", "Wait", "Wait", "Ожидание"),
    ("Task", "Paused", "Paused", "Пауза"),
    # What a conversion the user stopped says: the encoder window's status
    # and the reason its task-list item keeps.
    ("Task", "Cancelled", "Cancelled", "Отменено"),
    ("SoundRecForm", "10", "Format:", "Формат:"),
    ("Objects", "M_BtnPause", "Pause", "Пауза"),
    ("Main menu", "ShowInFinder", "Show in File Manager", "Показать в файловом менеджере"),
    # The audio export's own questions.
    ("SynchWindow", "ExportSndToFile", "Export Audio", "Экспорт звука"),
    ("SynchWindow", "ExportSndToFileErr1", "This show has no sound to export.", "В этом шоу нет звука для экспорта."),
    # The commands: the captions of the menus (section "Menu", keyed by the
    # command's name), the set's own section, and the About dialog.
    ("Menu", "Menu_VCMacMenu", "ZYL Video Converter", "ZYL Видеоконвертер"),
    ("Menu", "MacMenu_HideVC", "Hide", "Свернуть"),
    ("Menu", "MacMenu_HideOthers", "Hide Others", "Скрыть остальные"),
    ("Menu", "MacMenu_ShowAll", "Show All", "Показать все"),
    ("Menu", "Menu_File", "File", "Файл"),
    ("Menu", "Menu_File_Add", "Add Files...", "Добавить файлы..."),
    ("Menu", "Menu_File_Info", "File Information...", "Информация о файле..."),
    ("Menu", "Menu_File_Convert", "Convert", "Конвертировать"),
    ("Menu", "Menu_File_ExtractAudio", "Extract Audio...", "Извлечь звук..."),
    ("Menu", "Menu_File_Remove", "Remove", "Удалить"),
    ("Menu", "Menu_File_Exit", "Quit", "Выход"),
    ("Menu", "Menu_Settings", "Settings", "Настройки"),
    ("Menu", "Menu_Language", "Language", "Язык"),
    ("Menu", "Menu_DarkMode", "Theme", "Тема"),
    ("Menu", "Menu_DarkMode_True", "Dark", "Тёмная"),
    ("Menu", "Menu_DarkMode_False", "Light", "Светлая"),
    ("Menu", "Menu_Help", "Help", "Справка"),
    ("Menu", "Menu_Help_Website", "Website", "Веб-сайт"),
    ("Menu", "Menu_Help_About", "About", "О программе"),
    ("Actions", "Menu_Language_Items", "Languages", "Языки"),
    ("Actions", "Unknown", "Unknown command", "Неизвестная команда"),
    ("About", "Version", "Version", "Версия"),
    ("About", "BtnTeam", "Credits", "Авторы"),
    ("About", "5", "Developed by:", "Разработка:"),
    ("About", "6", "Special thanks:", "Особая благодарность:"),
    ("About", "7", "Translators:", "Переводчики:"),
    # The media file information dialog: labels by number, and the value
    # texts of the keys 8-10, 22, 23, 35, 37, 39, 127 and 128.
    ("FileInfoFormEx", "0", "Information:", "Информация:"),
    ("FileInfoFormEx", "1", "General", "Общие"),
    ("FileInfoFormEx", "2", "Name", "Имя"),
    ("FileInfoFormEx", "3", "Type", "Тип"),
    ("FileInfoFormEx", "4", "Folder", "Папка"),
    ("FileInfoFormEx", "5", "Size", "Размер"),
    ("FileInfoFormEx", "6", "Created", "Создан"),
    ("FileInfoFormEx", "7", "Modified", "Изменён"),
    ("FileInfoFormEx", "8", "Video file", "Видеофайл"),
    ("FileInfoFormEx", "9", "Audio file", "Аудиофайл"),
    ("FileInfoFormEx", "10", "Picture", "Изображение"),
    ("FileInfoFormEx", "13", "Video", "Видео"),
    ("FileInfoFormEx", "14", "Duration", "Длительность"),
    ("FileInfoFormEx", "15", "Frame size", "Размер кадра"),
    ("FileInfoFormEx", "16", "Frame rate", "Частота кадров"),
    ("FileInfoFormEx", "17", "Audio", "Звук"),
    ("FileInfoFormEx", "18", "Codec", "Кодек"),
    ("FileInfoFormEx", "19", "Channels", "Каналы"),
    ("FileInfoFormEx", "20", "Sample rate", "Частота дискретизации"),
    ("FileInfoFormEx", "21", "Scan type", "Развёртка"),
    ("FileInfoFormEx", "22", "Progressive", "Прогрессивная"),
    ("FileInfoFormEx", "23", "Interlaced", "Чересстрочная"),
    ("FileInfoFormEx", "24", "Language", "Язык"),
    ("FileInfoFormEx", "25", "Title", "Название"),
    ("FileInfoFormEx", "26", "Author", "Автор"),
    ("FileInfoFormEx", "27", "Copyright", "Авторские права"),
    ("FileInfoFormEx", "28", "Comment", "Комментарий"),
    ("FileInfoFormEx", "29", "Album", "Альбом"),
    ("FileInfoFormEx", "30", "Year", "Год"),
    ("FileInfoFormEx", "31", "Track", "Дорожка"),
    ("FileInfoFormEx", "32", "Genre", "Жанр"),
    ("FileInfoFormEx", "33", "Metadata", "Метаданные"),
    ("FileInfoFormEx", "34", "Picture", "Изображение"),
    ("FileInfoFormEx", "35", "Hz", "Гц"),
    ("FileInfoFormEx", "36", "Bit rate", "Битрейт"),
    ("FileInfoFormEx", "37", "kbit/s", "кбит/с"),
    ("FileInfoFormEx", "38", "Aspect ratio", "Соотношение сторон"),
    ("FileInfoFormEx", "39", "Variable", "Переменная"),
    ("FileInfoFormEx", "40", "Rotation", "Поворот"),
    ("FileInfoFormEx", "Profile", "Colour profile", "Цветовой профиль"),
    ("FileInfoFormEx", "99", "EXIF", "EXIF"),
    ("FileInfoFormEx", "100", "Description", "Описание"),
    ("FileInfoFormEx", "101", "Camera maker", "Производитель камеры"),
    ("FileInfoFormEx", "102", "Camera model", "Модель камеры"),
    ("FileInfoFormEx", "103", "Orientation", "Ориентация"),
    ("FileInfoFormEx", "104", "Copyright", "Авторские права"),
    ("FileInfoFormEx", "105", "Date and time", "Дата и время"),
    ("FileInfoFormEx", "106", "Taken", "Дата съёмки"),
    ("FileInfoFormEx", "107", "Digitized", "Дата оцифровки"),
    ("FileInfoFormEx", "108", "User comment", "Комментарий"),
    ("FileInfoFormEx", "109", "Software", "Программа"),
    ("FileInfoFormEx", "110", "Artist", "Автор"),
    ("FileInfoFormEx", "111", "Exposure time", "Выдержка"),
    ("FileInfoFormEx", "112", "Focal length", "Фокусное расстояние"),
    ("FileInfoFormEx", "113", "Exposure program", "Программа экспозиции"),
    ("FileInfoFormEx", "114", "F-number", "Диафрагменное число"),
    ("FileInfoFormEx", "115", "Shutter speed", "Скорость затвора"),
    ("FileInfoFormEx", "116", "Aperture", "Диафрагма"),
    ("FileInfoFormEx", "117", "Largest aperture", "Наибольшая диафрагма"),
    ("FileInfoFormEx", "118", "Compressed bits per pixel", "Сжатых бит на пиксель"),
    ("FileInfoFormEx", "121", "Horizontal resolution", "Разрешение по горизонтали"),
    ("FileInfoFormEx", "122", "Vertical resolution", "Разрешение по вертикали"),
    ("FileInfoFormEx", "124", "Light source", "Источник света"),
    ("FileInfoFormEx", "125", "Flash", "Вспышка"),
    ("FileInfoFormEx", "126", "ISO speed", "Светочувствительность ISO"),
    ("FileInfoFormEx", "127", "Landscape", "Альбомная"),
    ("FileInfoFormEx", "128", "Portrait", "Книжная"),
    ("FileInfoFormEx", "200", "IPTC", "IPTC"),
    ("FileInfoFormEx", "201", "Object name", "Название объекта"),
    ("FileInfoFormEx", "202", "Special instructions", "Особые указания"),
    ("FileInfoFormEx", "203", "By-line", "Автор"),
    ("FileInfoFormEx", "204", "By-line title", "Должность автора"),
    ("FileInfoFormEx", "205", "City", "Город"),
    ("FileInfoFormEx", "206", "Sub-location", "Место"),
    ("FileInfoFormEx", "207", "Province or state", "Область"),
    ("FileInfoFormEx", "208", "Country", "Страна"),
    ("FileInfoFormEx", "209", "Transmission reference", "Ссылка передачи"),
    ("FileInfoFormEx", "210", "Headline", "Заголовок"),
    ("FileInfoFormEx", "211", "Credit", "Благодарность"),
    ("FileInfoFormEx", "212", "Source", "Источник"),
    ("FileInfoFormEx", "213", "Copyright notice", "Уведомление об авторских правах"),
    ("FileInfoFormEx", "214", "Caption", "Подпись"),
    ("FileInfoFormEx", "215", "Writer or editor", "Автор описания"),
    # The converter window: the preset group, the restart question and the
    # shown names of the preset packages (keyed by "presetlist.data").
    ("Common", "PresetSettings", "Preset Settings", "Настройки пресета"),
    ("Common", "PresetName", "Preset", "Пресет"),
    ("Common", "BtnRestart", "Restart", "Перезапустить"),
    ("Messages", "RestartRequired", "The program restarts to change the theme.",
     "Чтобы сменить тему, программа перезапустится."),
    ("Messages", "PresetMissing", "The preset ## cannot be loaded.", "Не удаётся загрузить пресет ##."),
    ("PresetList", "PresetMain", "Main", "Основной"),
    ("Menu", "Menu_UnitAllFiles", "Join all files", "Объединить все файлы"),
    # The task-folder queue: task states, interlacing, quality, video filters.
    ("status", "Pending", "Pending", "Ожидает"),
    ("status", "Converting", "Converting", "Конвертируется"),
    ("status", "Pause", "Pause", "Пауза"),
    ("status", "Complete", "Complete", "Готово"),
    ("status", "Error", "Error", "Ошибка"),
    ("status", "Stop", "Stop", "Остановлено"),
    ("Interlace", "Auto", "Auto", "Авто"),
    ("Interlace", "Progressive", "Progressive", "Прогрессивная"),
    ("Interlace", "FieldA", "Upper field first", "Верхнее поле первым"),
    ("Interlace", "FieldB", "Lower field first", "Нижнее поле первым"),
    ("Qualitys", "Low", "Low", "Низкое"),
    ("Qualitys", "Normal", "Normal", "Обычное"),
    ("Qualitys", "High", "High", "Высокое"),
    ("Main", "All video files", "All video files", "Все видеофайлы"),
    ("Main", "AVI video file", "AVI video file (*.avi)", "Видеофайл AVI (*.avi)"),
    ("VidConv_list", "Crop_Video", "Crop", "Кадрировать"),
    ("CommonDialogs", "Yes", "Yes", "Да"),
    # The file chooser's titles and buttons; '_' marks the mnemonic.
    ("CommonDialogs", "OpenFileTitle", "Open File", "Открыть файл"),
    ("CommonDialogs", "SaveFileTitle", "Save File", "Сохранить файл"),
    ("CommonDialogs", "SelectFolderTitle", "Select Folder", "Выбрать папку"),
    ("CommonDialogs", "ChooserCancel", "_Cancel", "_Отмена"),
    ("CommonDialogs", "ChooserOpen", "_Open", "_Открыть"),
    ("CommonDialogs", "ChooserSave", "_Save", "_Сохранить"),
    ("CommonDialogs", "ChooserSelect", "_Select", "_Выбрать"),
    # The colour dialog: its window caption, the sample's captions, the page
    # captions, and the colour-management box (keyed as in the settings).
    ("ColorForm", "caption", "Color Dialog", "Выбор цвета"),
    ("ColorForm", "curcolor", "New color:", "Новый цвет:"),
    ("ColorForm", "oldcolor", "Old color:", "Прежний цвет:"),
    ("ColorForm", "colorid_rgb", "RGB", "RGB"),
    ("ColorForm", "colorid_hsl", "HSL", "HSL"),
    ("ColorForm", "colorid_preset", "Presets", "Наборы"),
    ("FormProgramSettings", "ColorManEnable", "Enable Color Management", "Управление цветом"),
]


def check_table():
    seen = set()
    for section, key, *texts in TEXTS:
        if (section, key) in seen:
            raise SystemExit(f"duplicate key {section}/{key}")
        seen.add((section, key))
        if len(texts) != len(LANGUAGES) or not all(texts):
            raise SystemExit(f"{section}/{key} needs one text per language")
        for text in texts:
            if "\n" in text or "\r" in text:
                raise SystemExit(f"{section}/{key}: a text is one line")


def document(language_index):
    lines = []
    current = None
    for section, key, *texts in TEXTS:
        if section != current:
            if current is not None:
                lines.append("")
            lines.append(f"[{section}]")
            current = section
        lines.append(f"{key}={texts[language_index]}")
    return "\ufeff" + "\r\n".join(lines) + "\r\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    check_table()
    os.makedirs(folder, exist_ok=True)
    for index, language in enumerate(LANGUAGES):
        with open(os.path.join(folder, f"{language}.ini"), "w", encoding="utf-8", newline="") as out:
            out.write(document(index))


if __name__ == "__main__":
    main()
