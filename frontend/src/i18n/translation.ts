// What a translation of a table of texts must hold: every key of the English
// table, nested tables alike, and nothing else. Chinese has a single plural
// form, so a key's "_one" form may be left out (i18next then takes "_other").
export type Translation<T> = {
  [K in keyof T as K extends `${string}_one` ? never : K]: T[K] extends string ? string : Translation<T[K]>;
} & {
  [K in keyof T as K extends `${string}_one` ? K : never]?: string;
};
