// The text a failed action shows where the user acted: the native side's own
// message, read the same way for every store.
export { errorText } from "../native";
