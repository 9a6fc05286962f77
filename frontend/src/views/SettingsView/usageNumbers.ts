// Figures as the usage section shows them, the same in every language.
export const number = new Intl.NumberFormat("en-US");
export const money = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", minimumFractionDigits: 2, maximumFractionDigits: 4 });

export const minutes = (ms: number) => Math.round(ms / 60_000);
