// A workspace's note cards.
import { command, isAvailable } from "../../native";

export const noteCardList = command("note_card_list");
export const noteCardGet = command("note_card_get");
export const noteCardRestore = command("note_card_restore");
export const noteCardArchive = command("note_card_archive");
export const noteCardUpdate = command("note_card_update");
export const noteCardCreate = command("note_card_create");
export const noteCardDelete = command("note_card_delete");
export const noteCardListAvailable = () => isAvailable("note_card_list");
