#include "parameters/parameters.h"

char eepromfilename[PARAMETER_FIELD_SIZE] = "EEPR8053.XXX";
char dlistkrvfilename[PARAMETER_FIELD_SIZE] = "";
char dlistbfifilename[PARAMETER_FIELD_SIZE] = "";
char dlisttrkfilename[PARAMETER_FIELD_SIZE] = "";
char rwconfigadaptivefilename[PARAMETER_FIELD_SIZE] = "ADAPTIVE.ADP";
char format_reserved_string[PARAMETER_FIELD_SIZE] = "NO";
char altkorvafilename[PARAMETER_FIELD_SIZE] = "            ";
char configfilename[PARAMETER_FIELD_SIZE] = "CONF8053.XXX";
char korvafilename[PARAMETER_FIELD_SIZE] = "KORVA.XXX";
char korva1filename[PARAMETER_FIELD_SIZE] = "KORVA1.XXX";
char korva2filename[PARAMETER_FIELD_SIZE] = "KORVA2.XXX";
char rwconfigfilename[PARAMETER_FIELD_SIZE] = "RWCH8053.XXX";
char save_defectlist_string[PARAMETER_FIELD_SIZE] = "NO";
char save_rwchannel_string[PARAMETER_FIELD_SIZE] = "NO";
char spin_up_string[PARAMETER_FIELD_SIZE] = "MANUFACTURE";

bool named(const char* field) { return field[0] != '\0'; }

uint8_t format_reserved_flag = 0;
uint8_t spin_up_flag = 0;
uint8_t save_dlist_flag = DLIST_NOT_SAVED;

uint8_t update_flag = virgin;

const char* filenameptr = nullptr;
uint16_t Mynum_bytes = 0;

uint8_t mycmds[22] = {};
